// Splines through rows of any width, by one banded factorisation for all coordinates.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/band_least_squares.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/scratch.h"
#include "galvorn/platform/spline/span_walk.h"
#include "platform/spline/spline_interpolation.h"

namespace galvorn {
namespace {

constexpr int kCubic = 3;
constexpr int kBand = 5;  // the poles that a not-a-knot condition binds

/// sum of factors[j] pole[first + j] = target, or 0 without a target.
struct Equation {
  int first;
  double factors[kBand];
  const double* target;
};

/// The basis at a parameter: its first pole and the four functions' derivatives of `order`.
Equation BasisEquation(const QelKnotVector& knots, int arc, double local, int order,
                       const double* target) {
  double basis[(kCubic + 1) * 4];
  knots.EvalBasis(arc, local, order, basis);
  Equation equation{knots.GetFirstControlPointOfArc(arc) - 1, {}, target};
  std::copy_n(basis + order * (kCubic + 1), kCubic + 1, equation.factors);
  return equation;
}

/// The basis at a parameter for the equation of its value: writes the four factors and answers the
/// first pole, from 0. With `slopeBasis`, the same evaluation gives the slope factors of parameter
/// `index`. The equation is written where the solver reads it, so that no copy stalls on it.
int ValueFactors(const QelKnotVector& knots, int arc, double local, std::size_t index,
                 QelCubicSlopeBasis* slopeBasis, double* factors) {
  double basis[(kCubic + 1) * 2];
  knots.EvalBasis(arc, local, slopeBasis ? 1 : 0, basis);
  const int first = knots.GetFirstControlPointOfArc(arc) - 1;
  for (int j = 0; j <= kCubic; ++j) factors[j] = basis[j];
  if (slopeBasis) {
    slopeBasis->first[index] = first;
    double* const slope = &slopeBasis->factors[index * (kCubic + 1)];
    for (int j = 0; j <= kCubic; ++j) slope[j] = basis[kCubic + 1 + j];
  }
  return first;
}

/// The third derivative continuous across the start of `arc`.
Equation NotAKnot(const QelKnotVector& knots, int arc) {
  const Equation before = BasisEquation(knots, arc - 1, 0.0, kCubic, nullptr);
  const Equation after = BasisEquation(knots, arc, 0.0, kCubic, nullptr);
  Equation equation{before.first, {}, nullptr};
  for (int j = 0; j <= kCubic; ++j) {
    equation.factors[j] += before.factors[j];
    equation.factors[j + 1] -= after.factors[j];
  }
  return equation;
}

/// The end conditions, start first: an imposed slope, else not-a-knot, else, with too few rows
/// for that, the conditions of the lowest degree that fits (a null third, then second,
/// derivative).
std::array<Equation, 2> EndEquations(const QelKnotVector& knots, const double* startSlope,
                                     const double* endSlope) {
  const int arcs = knots.GetNumberOfArcs();
  double low, lastSpan;
  knots.GetInternalExtremities(arcs, low, lastSpan);
  std::array<Equation, 2> ends;
  if (startSlope) {
    ends[0] = BasisEquation(knots, 1, 0.0, 1, startSlope);
  } else if (arcs >= 2) {
    ends[0] = NotAKnot(knots, 2);
  } else {
    ends[0] = BasisEquation(knots, 1, 0.0, kCubic, nullptr);
  }
  if (endSlope) {
    ends[1] = BasisEquation(knots, arcs, lastSpan, 1, endSlope);
  } else if (arcs >= 3 || (arcs == 2 && startSlope)) {
    ends[1] = NotAKnot(knots, arcs);
  } else if (arcs == 2 || startSlope) {
    ends[1] = BasisEquation(knots, arcs, 0.0, kCubic, nullptr);
  } else {
    ends[1] = BasisEquation(knots, arcs, lastSpan, 2, nullptr);
  }
  return ends;
}

/// The power of two that brings the largest factor of an equation into [1, 2): an exact scaling.
double UnitScale(const Equation& equation) {
  double largest = 0.0;
  for (const double factor : equation.factors) largest = std::max(largest, std::abs(factor));
  return largest > 0.0 && std::isfinite(largest) ? std::ldexp(1.0, -std::ilogb(largest)) : 1.0;
}

/// Feeds the solver the rows through the values and the two end conditions, in the order of
/// their first pole that it needs: an end condition goes after the rows that start on the same
/// pole, the start condition before the end one.
void Solve(std::span<const double> parameters, const double* values,
           const std::array<Equation, 2>& ends, QelSplineEndRows endRows, QelSpline& spline,
           QelCubicSlopeBasis* slopeBasis) {
  const int width = spline.width;
  QelBandLeastSquares solver(spline.poles.data(), spline.PoleCount(), width, kBand, 0, 0);
  const std::vector<double> zero(width, 0.0);
  const auto add = [&](const Equation& equation) {
    const double scale = endRows == QelSplineEndRows::kUnitScaled ? UnitScale(equation) : 1.0;
    solver.AddEquation(equation.first, equation.factors,
                       equation.target ? equation.target : zero.data(), scale);
  };
  const double* knots = spline.knots.GetKnots();
  const int knotCount = spline.knots.GetNumberOfKnots();
  std::size_t nextEnd = 0;
  int span = 0;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    span = QelWalkSpan(knots, knotCount, parameters[i], span);
    double factors[kBand] = {};
    const int first =
        ValueFactors(spline.knots, span + 1, parameters[i] - knots[span], i, slopeBasis, factors);
    while (nextEnd < ends.size() && ends[nextEnd].first < first) add(ends[nextEnd++]);
    solver.AddEquation(first, factors, values + i * width);
  }
  while (nextEnd < ends.size()) add(ends[nextEnd++]);
  solver.Solve();
  QelMathRequire(std::all_of(spline.poles.begin(), spline.poles.end(),
                             [](double x) { return std::isfinite(x); }),
                 "interpolation data",
                 "its poles are not finite: the values are too large to interpolate");
}

void CheckRows(const double* rows, std::size_t count) {
  const double* notFinite =
      rows ? std::find_if(rows, rows + count, [](double x) { return !std::isfinite(x); }) : nullptr;
  QelMathRequire(rows && notFinite == rows + count, "interpolation data", [&] {
    return rows ? QelDescribeValue("value %d of %d is %s, not finite", int(notFinite - rows) + 1,
                                   int(count), QelNumberText(*notFinite).c_str())
                : std::string("no values are given");
  });
}

}  // namespace

QelSpline QelCubicSplineInterpolation(std::span<const double> parameters, int width,
                                      const double* values, const double* startSlope,
                                      const double* endSlope, const QelTolerance* tolerance) {
  return QelCubicSplineInterpolationAndSlopes(parameters, width, values, startSlope, endSlope,
                                              tolerance, nullptr);
}

QelSpline QelCubicSplineInterpolationAndSlopes(std::span<const double> parameters, int width,
                                               const double* values, const double* startSlope,
                                               const double* endSlope,
                                               const QelTolerance* tolerance,
                                               QelCubicSlopeBasis* slopeBasis,
                                               QelSplineEndRows endRows) {
  const int count = static_cast<int>(parameters.size());
  QelMathRequire(width > 0 && count >= 2, "interpolation data", [&] {
    return QelDescribeValue("%d parameters of width %d: 2 or more of width 1 or more are needed",
                            count, width);
  });
  CheckRows(values, static_cast<std::size_t>(count) * width);
  if (startSlope) CheckRows(startSlope, width);
  if (endSlope) CheckRows(endSlope, width);

  QelSpline spline{QelKnotVector::CreateClamped(kCubic, parameters, 1, tolerance), width, {}};
  spline.poles.resize(static_cast<std::size_t>(count + 2) * width);
  QelMathRequire(!slopeBasis || slopeBasis->first.Size() == parameters.size(), "slope basis", [&] {
    return QelDescribeValue("%zu values, where the %zu parameters take as many",
                            static_cast<std::size_t>(slopeBasis->first.Size()), parameters.size());
  });
  Solve(parameters, values, EndEquations(spline.knots, startSlope, endSlope), endRows, spline,
        slopeBasis);
  return spline;
}

QelSpline QelGrevilleInterpolation(const QelKnotVector& knots, int width, const double* values) {
  QelMathRequire(width > 0 && !knots.IsPeriodic(), "interpolation data", [&] {
    return knots.IsPeriodic() ? std::string("on periodic knots, which it does not take")
                              : QelDescribeValue("width %d is not above 0", width);
  });
  const int count = knots.GetNumberOfControlPoints();
  CheckRows(values, static_cast<std::size_t>(count) * width);
  const int functions = knots.GetDegree() + 1;

  QelSpline spline{knots, width, std::vector<double>(static_cast<std::size_t>(count) * width)};
  QelBandLeastSquares solver(spline.poles.data(), count, width, functions, 0, 0);
  QelBasisScratch<1> basis(functions);
  for (int rank = 1; rank <= count; ++rank) {
    double local;
    int arc;
    knots.ConvertGlobalToLocalParameter(knots.ParameterAssociatedToVertexRank(rank), local, arc);
    knots.EvalBasis(arc, local, 0, basis.Data());
    solver.AddEquation(knots.GetFirstControlPointOfArc(arc) - 1, basis.Data(),
                       values + static_cast<std::size_t>(rank - 1) * width);
  }
  solver.Solve();
  QelMathRequire(std::all_of(spline.poles.begin(), spline.poles.end(),
                             [](double x) { return std::isfinite(x); }),
                 "interpolation data",
                 "its poles are not finite: the values are too large to interpolate");
  return spline;
}

}  // namespace galvorn
