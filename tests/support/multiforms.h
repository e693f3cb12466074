#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/multiform.h"

// Asymmetric knot vectors, multiforms and bipars, and comparisons of their shapes.

namespace galvorn::test {

/// A knot vector that is periodic when its ends are not clamped.
inline QelKnotVector Knots(int degree, const std::vector<double>& knots,
                           const std::vector<int>& multiplicities) {
  return {degree, 1, static_cast<int>(knots.size()), knots.data(), multiplicities.data()};
}

/// A cubic on [2, 7] with uneven arcs and a double knot at 3.5.
inline QelKnotVector UnevenCubicKnots() { return Knots(3, {2, 2.4, 3.5, 5.9, 7}, {4, 1, 2, 1, 4}); }

/// A periodic cubic on [2, 7].
inline QelKnotVector PeriodicCubicKnots() {
  return Knots(3, {2, 2.4, 3.5, 5.9, 7}, {1, 1, 2, 1, 1});
}

/// Forms of size about 10 without any symmetry, with weights in [0.7, 1.7] when rational.
inline QelMathNurbsMultiForm WavyForms(const QelKnotVector& knots, int formCount, bool rational) {
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
    for (int f = 0; f < formCount; ++f) {
      poles.emplace_back(1 + 1.5 * i + 0.2 * f, 2 * f + 3 * std::sin(1.3 * i + f),
                         2 * std::cos(0.9 * i - 0.7 * f));
      weights.push_back(1.2 + 0.5 * std::sin(2.1 * i + 0.8 * f));
    }
  }
  return {nullptr, poles.data(), rational, knots, 3, formCount, weights.data()};
}

/// A patch of 8 x 4 poles on [2, 7] x [-1, 3].
inline QelMathNurbsBipar WavyBipar(bool rational) {
  return {nullptr, WavyForms(UnevenCubicKnots(), 4, rational), Knots(2, {-1, 0.2, 3}, {3, 1, 3}),
          kAlongU};
}

/// The largest distance, over the range and the forms of `changed`, from its point at t to that of
/// `original` at toOriginal(t).
inline double LargestGap(const QelMathNurbsMultiForm& changed,
                         const QelMathNurbsMultiForm& original,
                         const std::function<double(double)>& toOriginal = std::identity()) {
  constexpr int kSteps = 1000;
  const QelKnotVector& knots = *changed.GetKnotVector();
  double gap = 0.0;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = std::lerp(knots.GetFirstKnot(), knots.GetLastKnot(), double(i) / kSteps);
    for (int form = 1; form <= changed.GetNumberOfForms(); ++form) {
      const double distance =
          changed.EvalPoint(t, form).DistanceTo(original.EvalPoint(toOriginal(t), form));
      gap = std::isnan(distance) ? HUGE_VAL : std::max(gap, distance);
    }
  }
  return gap;
}

/// The largest distance, over a grid on the range of `changed`, from its point at (u, v) to that
/// of `original` at (toOriginalU(u), toOriginalV(v)).
inline double LargestGridGap(const QelMathNurbsBipar& changed, const QelMathNurbsBipar& original,
                             const std::function<double(double)>& toOriginalU,
                             const std::function<double(double)>& toOriginalV) {
  constexpr int kSteps = 12;
  const QelKnotVector& knotsU = *changed.GetKnotVectorU();
  const QelKnotVector& knotsV = *changed.GetKnotVectorV();
  double gap = 0.0;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      const double u = std::lerp(knotsU.GetFirstKnot(), knotsU.GetLastKnot(), double(i) / kSteps);
      const double v = std::lerp(knotsV.GetFirstKnot(), knotsV.GetLastKnot(), double(j) / kSteps);
      const double distance =
          changed.EvalPoint(u, v).DistanceTo(original.EvalPoint(toOriginalU(u), toOriginalV(v)));
      gap = std::isnan(distance) ? HUGE_VAL : std::max(gap, distance);
    }
  }
  return gap;
}

/// The largest difference between poles or weights; infinite when the knot vectors differ.
inline double LargestPoleGap(const QelMathNurbsMultiForm& a, const QelMathNurbsMultiForm& b) {
  if (*a.GetKnotVector() != *b.GetKnotVector() || a.GetNumberOfForms() != b.GetNumberOfForms())
    return HUGE_VAL;
  double gap = 0.0;
  for (int form = 1; form <= a.GetNumberOfForms(); ++form) {
    for (int pole = 1; pole <= a.GetNumberOfCPsByForm(); ++pole) {
      const double distance =
          a.GetOneControlPoint(pole, form).DistanceTo(b.GetOneControlPoint(pole, form)) +
          std::abs(a.GetOneWeight(pole, form) - b.GetOneWeight(pole, form));
      gap = std::isnan(distance) ? HUGE_VAL : std::max(gap, distance);
    }
  }
  return gap;
}

/// One derivative of a form at a global parameter; order 0 is the point.
inline QelMathVector DerivativeAt(const QelMathNurbsMultiForm& multiform, double t, int order,
                                  int form = 1) {
  QelMathPoint point;
  QelMathVector d[4];
  multiform.EvalAtParameter(t, QelEvalUpToOrder(order), &point, &d[1], &d[2], &d[3], form);
  return order == 0 ? QelMathVector(point) : d[order];
}

}  // namespace galvorn::test
