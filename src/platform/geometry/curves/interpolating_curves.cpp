// The creators of curves that pass through points.

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

using geometry_checks::Require;
using geometry_checks::RequireOperand;

/// Reads two or three coordinates of the points of a set as a point of space.
class CoordinatePicker {
 public:
  // The indices are checked once here against the dimension of the set, so that reading a point
  // needs no range check. Arrays read later must have at least that dimension.
  CoordinatePicker(const QelMathSetOfPointsND& points, std::initializer_list<int> coordinates)
      : _Coordinates(coordinates) {
    for (int i : coordinates)
      QelRequireBetween(i, 0, points.GetDimension() - 1, "index of coordinate",
                        QelInputErrorClass::kGeometry);
  }

  // Coordinates land in the order of the indices: {2, 0} puts values[2] first and values[0]
  // second. With two indices the third coordinate stays as the default point has it.
  QelMathPoint operator()(const double* values) const {
    QelMathPoint point;
    for (int i = 0; i < std::ssize(_Coordinates); ++i) point[i] = values[_Coordinates[i]];
    geometry_checks::RequireFinite({point.Data(), 3}, "coordinate");
    return point;
  }

 private:
  std::vector<int> _Coordinates;
};

// The result is a view of the caller's array, which must outlive it. The count is tested first, so
// an empty list is reported as too few points before its pointer is looked at.
std::span<const double> CheckedParameters(const double* parameters, int count) {
  QelRequireAtLeast(count, 2, "number of points", QelInputErrorClass::kGeometry);
  const std::span<const double> values(RequireOperand(parameters, "parameters"), count);
  geometry_checks::RequireIncreasing(values, "parameters");
  return values;
}

// A clamped knot vector with the poles that belong to it, as many as its number of control points.
struct CubicSpline {
  QelKnotVector knots;
  std::vector<QelMathPoint> poles;
};

/// The C2 cubic through points of dimension 3, with the end tangents that the set has.
CubicSpline InterpolateCubic(const QelMathSetOfPointsNDTwoTangents& points,
                             std::span<const double> parameters) {
  int count = points.GetNumberOfPoints();
  // Single inner knots give a cubic its C2 joints. Four points make 4 + 2 + 4 = 10 knots and so 6
  // poles, which match 4 points and 2 end tangents.
  const QelKnotVector imposed = QelKnotVector::CreateClamped(3, parameters, 1);
  std::vector<double> positions(3 * parameters.size());
  std::vector<double> derivatives(positions.size());
  const std::unique_ptr<QelKnotVector> knots(HermitInterpolation(
      points, 3, 0, 1, 2, positions.data(), derivatives.data(), count, &imposed));
  const std::unique_ptr<QelMathPoint[]> poles(
      GetHermitInterpolationResult(positions.data(), derivatives.data(), count, *knots, 3));
  // The poles are copied into the result here, before the array that owns them is released.
  return {*knots, {poles.get(), poles.get() + knots->GetNumberOfControlPoints()}};
}

/// Gives the set the end tangents of the natural cubic spline through its points.
void SetNaturalTangents(QelMathSetOfPointsNDTwoTangents& points,
                        std::span<const double> parameters) {
  const int count = points.GetNumberOfPoints();
  QelMathVector first;
  QelMathVector last;
  std::vector<double> values(count);
  for (int coordinate = 0; coordinate < 3; ++coordinate) {
    // Interpolation is linear in the values, so each coordinate can be solved as a function of its
    // own over the same parameters. The cubic through the points with these end slopes is unique,
    // so InterpolateCubic finds the same spline again.
    for (int i = 0; i < count; ++i) values[i] = points.GetPoint(i)[coordinate];
    const std::unique_ptr<QelMathFunctionX> spline(
        QelMathFunctionX::CreateCubicInterpolation(count, parameters.data(), values.data()));
    first[coordinate] = spline->EvalFirstDeriv(parameters.front());
    last[coordinate] = spline->EvalFirstDeriv(parameters.back());
  }
  points.SetFirstTangent(first.Data());
  points.SetLastTangent(last.Data());
}

}  // namespace

// Parameters are chord lengths summed along the points: (0, 0, 0), (3, 4, 0) and (3, 4, 12) get 0,
// 5 and 17. No tangents are taken from the caller, so natural ones are set before interpolating.
QelNurbsCurve* QelGeoFactory::CreateInterpolatingCurve(const QelMathSetOfPointsND& points, int ix,
                                                       int iy, int iz) const {
  const CoordinatePicker pick(points, {ix, iy, iz});
  QelMathSetOfPointsNDTwoTangents distinct(3);
  std::vector<double> lengths;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    const QelMathPoint point = pick(points.GetPoint(i));
    // The chord starts at the last point kept, not the last one read, so small steps add up. With
    // a fine length of 0.001 and points at 0, 0.0006 and 0.0012 on a line, the second is dropped
    // and the third is kept.
    const double chord = i > 0 ? point.DistanceTo(QelMathPoint(distinct.GetLastPoint())) : 0;
    if (i > 0 && chord < _Tolerance->GetFineLength()) continue;
    lengths.push_back(i > 0 ? lengths.back() + chord : 0);
    distinct.AddPoint(point);
  }

  // Dropping close points can leave fewer than two, which is refused here before the parameters
  // are used.
  const auto parameters = CheckedParameters(lengths.data(), distinct.GetNumberOfPoints());
  SetNaturalTangents(distinct, parameters);
  const CubicSpline spline = InterpolateCubic(distinct, parameters);
  return CreateNurbsCurve(spline.knots, false, spline.poles);
}

// The curve is computed as a cubic in space whose first two coordinates are the chosen ones.
// Points are not thinned out here, because each one belongs to a parameter of the caller.
QelPNurbs* QelGeoFactory::CreateInterpolatingPNurbs(const QelMathSetOfPointsND& points,
                                                    const double* parameters,
                                                    const double* firstDerivative,
                                                    const double* lastDerivative, int iu, int iv,
                                                    const QelSurface* surface) const {
  RequireOperand(surface, "support");
  const CoordinatePicker pick(points, {iu, iv});
  const int count = points.GetNumberOfPoints();
  QelMathSetOfPointsNDTwoTangents planar(3);
  for (int i = 0; i < count; ++i) planar.AddPoint(pick(points.GetPoint(i)));
  // The derivatives go through the same picker, so they are arrays laid out like a point of the
  // set, not pairs. A null one leaves that end without an imposed tangent.
  if (firstDerivative != nullptr) planar.SetFirstTangent(pick(firstDerivative).Data());
  if (lastDerivative != nullptr) planar.SetLastTangent(pick(lastDerivative).Data());

  const CubicSpline spline = InterpolateCubic(planar, CheckedParameters(parameters, count));
  return Make<QelPNurbs>(spline.knots, spline.poles, nullptr, surface);
}

QelSplineCurve* QelGeoFactory::CreateSplineCurve(const double* parameters,
                                                 const QelMathSetOfPointsND& points,
                                                 const QelMathSetOfPointsND& firstDerivatives,
                                                 const QelMathSetOfPointsND& secondDerivatives,
                                                 int ix, int iy, int iz) const {
  // A span has six conditions, a value and two derivatives at each end, which is what the six
  // coefficients of a quintic can meet. Neighbouring spans share the three at their common point,
  // so the curve is C2 there, and inner knots of multiplicity 5 - 2 = 3 say the same.
  constexpr int kDegree = 5;
  constexpr int kC2Multiplicity = 3;
  const int count = points.GetNumberOfPoints();
  const std::span<const double> knots = CheckedParameters(parameters, count);
  for (const QelMathSetOfPointsND* set : {&points, &firstDerivatives, &secondDerivatives}) {
    // The loop below reads the three sets at the same index, so their sizes must agree first.
    if (set->GetNumberOfPoints() != count) {
      geometry_checks::RaiseBadValueWithDetail("number of derivatives", "%d is not %d, the points",
                                               set->GetNumberOfPoints(), count);
    }
    for (int i : {ix, iy, iz})
      QelRequireBetween(i, 0, set->GetDimension() - 1, "index of coordinate",
                        QelInputErrorClass::kGeometry);
  }

  std::vector<QelMathPolynomX> polynomials;
  for (int k = 0; k + 1 < count; ++k) {
    // The order is span by span, with the three coordinates together: 3 points give 2 spans and 6
    // polynomials, and the second coordinate of the second span is at index 4.
    for (int i : {ix, iy, iz}) {
      polynomials.push_back(QelMathQuinticX(
          points.GetPoint(k)[i], firstDerivatives.GetPoint(k)[i], secondDerivatives.GetPoint(k)[i],
          points.GetPoint(k + 1)[i], firstDerivatives.GetPoint(k + 1)[i],
          secondDerivatives.GetPoint(k + 1)[i], knots[k + 1] - knots[k]));
    }
  }
  return CreateSplineCurve(QelKnotVector::CreateClamped(kDegree, knots, kC2Multiplicity),
                           polynomials);
}

}  // namespace galvorn
