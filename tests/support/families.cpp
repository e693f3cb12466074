#include "support/families.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::test {
namespace {

// Simple uneven inner knots over [start, end], `count` of them.
std::vector<double> UnevenKnots(double start, double end, int count) {
  static constexpr double kFractions[] = {0.13, 0.41, 0.47, 0.86, 0.9};
  std::vector<double> knots{start};
  for (int i = 0; i < count; ++i) {
    knots.push_back(start + (end - start) * kFractions[(i * 2 + count) % 5]);
  }
  knots.push_back(end);
  std::sort(knots.begin(), knots.end());
  return knots;
}

double Weight(int i, int j = 0) { return 1.0 + 0.7 * std::sin(1.7 * i + 0.9 * j + 0.3); }

// Knots t -> start + end - t, so that the curve runs the other way on the same range.
std::vector<double> Mirrored(const std::vector<double>& knots) {
  std::vector<double> mirrored;
  const double sum = knots.front() + knots.back();
  for (auto it = knots.rbegin(); it != knots.rend(); ++it) mirrored.push_back(sum - *it);
  return mirrored;
}

QelNurbsCurve* MakeCurve(const QelGeoFactory& factory, const FamilyRow& row,
                         std::vector<QelMathPoint> poles) {
  const int degree = row.degree;
  const int count = degree + 4;
  std::vector<double> knots = UnevenKnots(-0.7, 2.3, count - degree - 1);
  std::vector<double> weights(count);
  for (int i = 0; i < count; ++i) weights[i] = row.rational ? Weight(i) : 1.0;
  if (row.reversed) {
    knots = Mirrored(knots);
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  const QelKnotVector vector = QelKnotVector::CreateClamped(degree, knots, 1);
  return factory.CreateNurbsCurve(vector, row.rational, poles, weights.data());
}

}  // namespace

std::string FamilyRow::Name() const {
  std::string name = "degree " + std::to_string(degree) + (rational ? " rational" : "");
  name += " size " + std::to_string(size) + " offset " + std::to_string(offset);
  if (turn != 0) name += " turned " + std::to_string(turn);
  return reversed ? name + " reversed" : name;
}

QelMathPoint FamilyRow::Origin() const {
  return QelMathPoint(0.6 * offset, -0.48 * offset, 0.64 * offset);
}

QelMathPoint FamilyRow::Place(const QelMathVector& local) const {
  return Origin() + Turn(local) * size;
}

QelMathVector FamilyRow::Turn(const QelMathVector& local) const {
  if (turn == 0) return local;
  // Rodrigues' rotation about the unit axis (2, -3, 6) / 7.
  const QelMathVector axis(2.0 / 7, -3.0 / 7, 6.0 / 7);
  const double c = std::cos(turn), s = std::sin(turn);
  return local * c + axis.Cross(local) * s + axis * (axis.Dot(local) * (1 - c));
}

std::vector<FamilyRow> FarTurnedFamilyRows() {
  return {
      {2, true, 1, 1e4, false, 0.7},    {3, false, 1e-3, 10, true, 0.7},
      {3, true, 1e3, 1e6, false, 0.7},  {4, true, 1, 1e5, true, 0.7},
      {5, false, 1e3, 1e5, false, 0.7}, {5, true, 1e-3, 100, false, 0.7},
  };
}

std::vector<FamilyRow> AllFamilyRows() {
  std::vector<FamilyRow> rows = FamilyRows();
  for (const FamilyRow& row : FarTurnedFamilyRows()) rows.push_back(row);
  return rows;
}

std::vector<FamilyRow> FamilyRows() {
  return {
      {2, false, 1, 0, false},    {2, true, 1, 0, true},      {3, false, 1, 1e4, false},
      {3, true, 1e-3, 0, false},  {3, true, 1e3, 1e6, true},  {4, false, 1e3, 0, true},
      {4, true, 1, 1e4, false},   {5, false, 1e-3, 10, true}, {5, true, 1, 0, false},
      {5, true, 1e3, 1e5, false},
  };
}

QelNurbsCurve* FamilyCurve(const QelGeoFactory& factory, const FamilyRow& row) {
  const int count = row.degree + 4;
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < count; ++i) {
    const QelMathVector local(1.4 * i + 0.3 * std::sin(2.1 * i), 2.0 * std::sin(1.3 * i),
                              1.5 * std::cos(0.7 * i) + 0.04 * i * i);
    poles.push_back(row.Place(local));
  }
  return MakeCurve(factory, row, poles);
}

QelNurbsCurve* FamilyPlaneCurve(const QelGeoFactory& factory, const FamilyRow& row) {
  const int count = row.degree + 4;
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < count; ++i) {
    const QelMathVector local(3.0 + 1.2 * std::sin(0.9 * i) + 0.2 * i, 1.3 * i + 0.2 * std::cos(i),
                              0.0);
    poles.push_back(row.Place(local));
  }
  return MakeCurve(factory, row, poles);
}

QelNurbsSurface* FamilySurface(const QelGeoFactory& factory, const FamilyRow& row) {
  const int degreeU = row.degree;
  const int degreeV = std::clamp(7 - row.degree, 2, 5);
  const int countU = degreeU + 3, countV = degreeV + 2;
  std::vector<double> knotsU = UnevenKnots(0.5, 3.0, countU - degreeU - 1);
  const std::vector<double> knotsV = UnevenKnots(-2.0, 1.0, countV - degreeV - 1);
  QelMathGridOfPoints poles(countU, countV);
  std::vector<double> weights(countU * countV, 1.0);
  for (int i = 0; i < countU; ++i) {
    const int from = row.reversed ? countU - 1 - i : i;
    for (int j = 0; j < countV; ++j) {
      const QelMathVector local(1.6 * from + 0.2 * j, 1.3 * j - 0.25 * from,
                                std::sin(0.9 * from + 0.6 * j) + 0.05 * from * j);
      poles(i, j) = row.Place(local);
      if (row.rational) weights[i * countV + j] = Weight(from, j);
    }
  }
  if (row.reversed) knotsU = Mirrored(knotsU);
  return factory.CreateNurbsSurface(QelKnotVector::CreateClamped(degreeU, knotsU, 1),
                                    QelKnotVector::CreateClamped(degreeV, knotsV, 1), row.rational,
                                    poles, weights.data());
}

int FamilyScaleCategory(const FamilyRow& row) { return ConvertScaleToScaleCategory(row.size); }

double DistanceAtEqualParameters(const QelSurface& a, const QelSurface& b,
                                 const QelSurLimits& limits) {
  const auto at = [&](double s, double t) {
    const QelSurParam p(s, t, limits);
    return (a.EvalPoint(a.CreateParam(p.GetU(), p.GetV())) -
            b.EvalPoint(b.CreateParam(p.GetU(), p.GetV())))
        .Norm();
  };
  constexpr int kCells = 60;
  double worst = 0, ws = 0, wt = 0;
  for (int i = 0; i <= kCells; ++i) {
    for (int j = 0; j <= kCells; ++j) {
      const double d = at(double(i) / kCells, double(j) / kCells);
      if (d > worst) worst = d, ws = double(i) / kCells, wt = double(j) / kCells;
    }
  }
  for (int i = -10; i <= 10; ++i) {
    for (int j = -10; j <= 10; ++j) {
      const double s = std::clamp(ws + i / (10.0 * kCells), 0.0, 1.0);
      const double t = std::clamp(wt + j / (10.0 * kCells), 0.0, 1.0);
      worst = std::max(worst, at(s, t));
    }
  }
  return worst;
}

}  // namespace galvorn::test
