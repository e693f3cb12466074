// The members of the point sets that need a factorisation: the best plane and the best circle.

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/weighted_set_of_points.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"

namespace galvorn {
namespace {

constexpr int kMostCircleSteps = 50;
constexpr int kMostHalvings = 10;
/// A Gauss-Newton step below this share of the radius ends the iteration.
constexpr double kConvergedStep = 1e-14;

QelMathPoint Mean(std::span<const QelMathPoint> points) {
  QelMathVector sum;  // of offsets, which keep their digits far from the origin
  for (const QelMathPoint& point : points) sum += point - points.front();
  return points.front() + sum / static_cast<double>(points.size());
}

/// The right singular vectors of a matrix of three columns, by falling singular value; the
/// singular values too where `spreads` is given.
std::vector<QelMathVector> PrincipalDirections(const std::vector<QelMathVector>& rows,
                                               double* spreads = nullptr) {
  const int count = static_cast<int>(rows.size());
  QelMathMxNMatrix a(std::max(count, 3), 3);  // null rows make up for too few
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) a.SetCoef(i, k, rows[i][k]);
  }
  QelMathMxNMatrix u, v;
  double values[3];
  a.SVD(u, values, v);
  if (spreads) std::copy(values, values + 3, spreads);
  v.Transpose();
  return {QelMathVector(v.GetRow(0).data()), QelMathVector(v.GetRow(1).data()),
          QelMathVector(v.GetRow(2).data())};
}

QelMathVector WithLargestComponentPositive(const QelMathVector& direction) {
  int largest = 0;
  for (int k = 1; k < 3; ++k) {
    if (std::abs(direction[k]) > std::abs(direction[largest])) largest = k;
  }
  return direction[largest] < 0 ? -direction : direction;
}

/// The sense of a direction that goes with the chord, where the chord tells.
QelMathVector OrientedAlong(const QelMathVector& direction, const QelMathVector& chord,
                            const QelTolerance& tolerance) {
  const double advance = direction.Dot(chord);
  if (std::abs(advance) <= tolerance.GetNoiseLength() || direction.IsOrthogonal(chord)) {
    return WithLargestComponentPositive(direction);
  }
  return advance < 0 ? -direction : direction;
}

/// How many of the three directions it takes to come within the resolution of an offset.
int DimensionOf(const QelMathVector& offset, const QelMathVector (&directions)[3],
                double resolution) {
  double squareDistance = 0;
  for (int k = 2; k >= 0; --k) {
    const double coordinate = offset.Dot(directions[k]);
    squareDistance += coordinate * coordinate;
    if (!(squareDistance <= resolution * resolution)) return k + 1;
  }
  return 0;
}

/// A circle of the plane, or a change of one.
struct Circle {
  QelMathVector2D center;
  double radius;

  double Deviation(const QelMathVector2D& point) const { return (point - center).Norm() - radius; }
};

/// The points that a circle is fitted to, as offsets from their mean.
using PlanarPoints = std::vector<QelMathVector2D>;

double SquareError(const Circle& circle, const PlanarPoints& points) {
  double sum = 0;
  for (const QelMathVector2D& point : points)
    sum += circle.Deviation(point) * circle.Deviation(point);
  return sum;
}

/// Taubin's fit (IEEE PAMI 13, 1991). On points of mean 0 and mean square norm 1, it is the unit
/// vector (a, b, c) that minimises the squares of a (x^2 + y^2 - 1) / 2 + b x + c y.
std::optional<Circle> FitAlgebraically(const PlanarPoints& points) {
  double meanSquare = 0;
  for (const QelMathVector2D& point : points) meanSquare += point.SquareNorm();
  const double scale = std::sqrt(meanSquare / static_cast<double>(points.size()));

  std::vector<QelMathVector> rows;
  for (const QelMathVector2D& point : points) {
    const QelMathVector2D scaled = point / scale;
    rows.emplace_back((scaled.SquareNorm() - 1) / 2, scaled.GetX(), scaled.GetY());
  }
  const QelMathVector best = PrincipalDirections(rows).back();
  const Circle circle{QelMathVector2D(best[1], best[2]) * (-scale / best[0]),
                      scale / std::abs(best[0])};
  return circle.radius < QelMathInfinite ? std::optional(circle) : std::nullopt;
}

/// The change of centre and radius that cancels the radial deviations to first order.
Circle GaussNewtonStep(const Circle& circle, const PlanarPoints& points) {
  const int count = static_cast<int>(points.size());
  QelMathMxNMatrix jacobian(count, 3);
  std::vector<double> deviations(count);
  for (int i = 0; i < count; ++i) {
    QelMathVector2D outwards = points[i] - circle.center;
    deviations[i] = outwards.NormalizeOrZero() - circle.radius;
    jacobian.SetCoef(i, 0, outwards.GetX());
    jacobian.SetCoef(i, 1, outwards.GetY());
    jacobian.SetCoef(i, 2, 1);
  }
  double step[3];
  jacobian.Solve(deviations.data(), step);
  return {{step[0], step[1]}, step[2]};
}

/// The circle after the longest of a step and its halves that lowers the error, if any does.
std::optional<Circle> DescendCircle(const Circle& circle, const Circle& step,
                                    const PlanarPoints& points) {
  const double error = SquareError(circle, points);
  double share = 1;
  for (int halving = 0; halving < kMostHalvings; ++halving, share /= 2) {
    const Circle next{circle.center + step.center * share, circle.radius + step.radius * share};
    if (SquareError(next, points) < error) return next;
  }
  return std::nullopt;
}

/// Minimises the radial deviations. The caller judges the result, converged or not.
Circle FitGeometrically(Circle circle, const PlanarPoints& points) {
  for (int iteration = 0; iteration < kMostCircleSteps; ++iteration) {
    const Circle step = GaussNewtonStep(circle, points);
    if (step.center.Norm() + std::abs(step.radius) <= kConvergedStep * circle.radius) break;
    const std::optional<Circle> next = DescendCircle(circle, step, points);
    if (!next) break;
    circle = *next;
  }
  return circle;
}

/// The signed angle that the points turn through about a centre.
double TotalTurn(const PlanarPoints& points, const QelMathVector2D& center) {
  double turn = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    turn += (points[i - 1] - center).GetAngleTo(points[i] - center);
  }
  return turn;
}

/// The plane through the mean that fits best; none for points that span no plane.
std::optional<QelMathPlane> BestPlane(const QelMathSetOfPoints& points,
                                      const QelTolerance& tolerance) {
  QelMathPoint mean;
  QelMathVector first, second, normal;
  int dimension = 0;
  points.GetAffineSpace(tolerance, mean, first, second, normal, dimension);
  if (dimension < 2) return std::nullopt;
  return QelMathPlane(mean, first, second);
}

}  // namespace

void QelMathSetOfPoints::GetAffineSpace(const QelTolerance& tolerance, QelMathPoint& origin,
                                        QelMathVector& first, QelMathVector& second,
                                        QelMathVector& third, int& dimension) const {
  const std::span<const QelMathPoint> points = GetElements();
  const QelMathPoint mean = points.empty() ? QelMathO : Mean(points);
  const QelMathVector chord = points.empty() ? QelMathVector() : points.back() - points.front();
  std::vector<QelMathVector> offsets;
  for (const QelMathPoint& point : points) offsets.push_back(point - mean);

  // The covariance matrix would square the spreads, and lose the width of a long thin set.
  const std::vector<QelMathVector> principal = PrincipalDirections(offsets);
  origin = mean;
  first = OrientedAlong(principal[0], chord, tolerance);
  second = WithLargestComponentPositive(principal[1]);
  third = first.Cross(second);

  const QelMathVector directions[3] = {first, second, third};
  dimension = 0;
  for (const QelMathVector& offset : offsets) {
    dimension = std::max(dimension, DimensionOf(offset, directions, tolerance.GetResolution()));
  }
}

void QelMathSetOfPoints::GetPrincipalSpreads(double spreads[3]) const {
  const std::span<const QelMathPoint> points = GetElements();
  std::fill(spreads, spreads + 3, 0.0);
  if (points.empty()) return;
  const QelMathPoint mean = Mean(points);
  std::vector<QelMathVector> offsets;
  for (const QelMathPoint& point : points) offsets.push_back(point - mean);
  PrincipalDirections(offsets, spreads);
  const double root = std::sqrt(static_cast<double>(points.size()));
  for (int k = 0; k < 3; ++k) spreads[k] /= root;
}

void QelMathWeightedSetOfPoints::AddPoint(const QelMathPoint& point, double weight) {
  if (!(weight > 0)) return;
  _Points.AddPoint(point);
  _Weights.push_back(weight);
}

namespace {

/// The weighted mean of the points, and their offsets from it scaled by the square roots of their
/// shares of the whole weight, whose singular values are the weighted spreads.
QelMathPoint WeightedRows(std::span<const QelMathPoint> points, const std::vector<double>& weights,
                          std::vector<QelMathVector>& rows) {
  double whole = 0;
  QelMathVector sum;  // of offsets from the first point, which keep their digits far out
  for (std::size_t i = 0; i < points.size(); ++i) {
    whole += weights[i];
    sum += (points[i] - points.front()) * weights[i];
  }
  const QelMathPoint mean = points.front() + sum / whole;
  rows.clear();
  for (std::size_t i = 0; i < points.size(); ++i)
    rows.push_back((points[i] - mean) * std::sqrt(weights[i] / whole));
  return mean;
}

}  // namespace

void QelMathWeightedSetOfPoints::GetAffineSpace(const QelTolerance& tolerance, QelMathPoint& origin,
                                                QelMathVector& first, QelMathVector& second,
                                                QelMathVector& third, int& dimension) const {
  const std::span<const QelMathPoint> points = _Points.GetElements();
  if (points.empty())
    return _Points.GetAffineSpace(tolerance, origin, first, second, third, dimension);
  std::vector<QelMathVector> rows;
  origin = WeightedRows(points, _Weights, rows);
  const std::vector<QelMathVector> principal = PrincipalDirections(rows);
  first = OrientedAlong(principal[0], points.back() - points.front(), tolerance);
  second = WithLargestComponentPositive(principal[1]);
  third = first.Cross(second);

  const QelMathVector directions[3] = {first, second, third};
  dimension = 0;
  for (const QelMathPoint& point : points)
    dimension =
        std::max(dimension, DimensionOf(point - origin, directions, tolerance.GetResolution()));
}

void QelMathWeightedSetOfPoints::GetPrincipalSpreads(double spreads[3]) const {
  std::fill(spreads, spreads + 3, 0.0);
  const std::span<const QelMathPoint> points = _Points.GetElements();
  if (points.empty()) return;
  std::vector<QelMathVector> rows;
  WeightedRows(points, _Weights, rows);
  PrincipalDirections(rows, spreads);
}

bool QelMathSetOfPointsND::FindCircle(int ix, int iy, int iz, double planeTolerance,
                                      double radialTolerance, const QelTolerance& tolerance,
                                      double& radius, QelMathPoint& center, QelMathVector& p,
                                      QelMathVector& q) const {
  for (const int coordinate : {ix, iy, iz}) QelMathCheckIndex(coordinate, _Dimension);
  QelMathSetOfPoints points;
  for (int i = 0; i < _Count; ++i)
    points.AddPoint({GetPoint(i)[ix], GetPoint(i)[iy], GetPoint(i)[iz]});
  const std::optional<QelMathPlane> plane = BestPlane(points, tolerance);
  if (!plane) return false;

  PlanarPoints planar(_Count);
  for (int i = 0; i < _Count; ++i) {
    if (!(plane->DistanceTo(points[i]) <= planeTolerance)) return false;
    plane->Project(points[i], planar[i][0], planar[i][1]);
  }
  const std::optional<Circle> estimate = FitAlgebraically(planar);
  if (!estimate) return false;
  const Circle circle = FitGeometrically(*estimate, planar);
  for (const QelMathVector2D& point : planar) {
    if (!(std::abs(circle.Deviation(point)) <= radialTolerance)) return false;
  }

  radius = circle.radius;
  center = plane->EvalPoint(circle.center.GetX(), circle.center.GetY());
  p = plane->Project(points[0] - center).Normalized();
  q = plane->GetNormal().Cross(p) * (TotalTurn(planar, circle.center) < 0 ? -1 : 1);
  return true;
}

}  // namespace galvorn
