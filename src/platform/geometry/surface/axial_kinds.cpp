// The cylinder, the cone, the sphere and the torus: each is its meridian and its limits.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/surface/parameter_range.h"
#include "platform/geometry/surface/turning.h"

namespace galvorn {

using namespace geometry_checks;
using namespace surface_range;
using namespace surface_turning;

namespace {

constexpr const char* kCatalog = "QelGeometricObjects";

// Runs in the factory method and again in the constructor, because CreateImage reaches the
// constructor without the factory method. A base radius of 0 is allowed and puts the apex at v =
// 0. The negated tests also refuse a NaN.
void RequireConeSizes(double baseRadius, double coneAngle) {
  if (!(std::isfinite(baseRadius) && baseRadius >= 0)) {
    RaiseBadValueWithDetail("radius", "%s is not a finite value of at least 0",
                            QelNumberText(baseRadius).c_str());
  }
  if (!(coneAngle > 0 && coneAngle < QelPIBY2)) {
    RaiseBadValueWithDetail("cone angle", "%s is not between 0 and pi / 2, both left out",
                            QelNumberText(coneAngle).c_str());
  }
}

// The cosine reaches -1 at pi plus whole turns. If the one nearest the middle lies in the range,
// -1 is the answer; otherwise the least value is at an end. From 0 to pi / 2 that is 0, and from 0
// to 3 pi / 2 it is -1.
double LeastCosine(const QelMathInterval& angles) {
  if (angles.Contains(NearestTurn(QelPI, Qel2PI, angles.GetMiddle()))) return -1;
  return std::min(std::cos(angles.GetStart()), std::cos(angles.GetEnd()));
}

/// The meridian whose centre is at that distance from the axis.
template <class Meridian>
Meridian CircularMeridian(double v, double centerDistance, double radius) {
  const Harmonic turn(v, radius);
  Meridian meridian;
  for (int order = 0; order <= QelSurEvalLocal::kMaxOrder; ++order) {
    meridian.r[order] = radius * turn.cosine[order];
    meridian.z[order] = radius * turn.sine[order];
  }
  // The distance is a constant, so it enters the value and none of the derivatives. With a
  // distance of 5 and a radius of 2, v = 0 gives r = 7 and z = 0.
  meridian.r[0] += centerDistance;
  return meridian;
}

}  // namespace

// ---- Cylinder ----

QelCylinder* QelGeoFactory::CreateCylinder(const QelMathAxis& axis, double radius,
                                           double startHeight, double endHeight, double startAngle,
                                           double endAngle) const {
  // Angles are turned into lengths along u by way of the radius, so a full turn at radius 3 spans
  // 6 pi, the value of GetPeriodU. Heights are already lengths and serve as v directly.
  return Make<QelCylinder>(
      Orthonormal(axis), radius,
      LimitsOf(AngularRange(startAngle, endAngle, radius), CheckedRange(startHeight, endHeight)));
}

QelCylinder::QelCylinder(const QelGeoFactory* factory, const QelMathAxis& axis, double radius,
                         const QelSurLimits& limits)
    : QelAxialSurface(factory, axis, radius, radius) {
  // The model size bounds the largest heights, but StartLimits widens them when the given range
  // reaches further.
  StartLimits(limits, -factory->GetModelSize(), factory->GetModelSize());
}

// Values and derivatives up to the third order, the distance from the axis first, then the height.
// The distance is constant and the height is v itself.
QelCylinder::Meridian QelCylinder::EvalMeridian(double v) const {
  return {{GetRadius(), 0, 0, 0}, {v, 1, 0, 0}};
}

QelGeometry* QelCylinder::CreateImage(QelCloneManager& manager) const {
  // Make is called directly because the stored limits are already lengths, where CreateCylinder
  // would take its range along u as angles.
  const double radius = GetRadius() * manager.GetScaleRatio();
  return WithImageLimits(
      manager.GetFactory()->Make<QelCylinder>(manager.Move(GetAxis()), radius, GetLimits()),
      manager);
}

// ---- Cone ----

QelCone* QelGeoFactory::CreateCone(const QelMathAxis& axis, double baseRadius, double coneAngle,
                                   double startAngle, double endAngle, double startLength,
                                   double endLength) const {
  RequireConeSizes(baseRadius, coneAngle);
  const QelMathInterval slant = CheckedRange(startLength, endLength);
  const double cosine = std::cos(coneAngle);
  // The radius at v is baseRadius + v * cosine, which is 0 at the apex. With a base radius of 2
  // and a cosine of 0.5 the apex is at v = -4, so a start at -5 would give a radius of -0.5 and is
  // refused. The resolution leaves room for a start that misses the apex by rounding.
  if (slant.GetStart() < -baseRadius / cosine - GetResolution()) {
    throw QelGeoObInError("GeoObInConeSelfIntersecting_ERR_1100", kCatalog);
  }
  // The radius changes along v, so u is measured at the middle of the slant. A base radius of 2, a
  // cosine of 0.5 and a slant from 0 to 4 give 2 + 2 * 0.5 = 3.
  const double meanRadius = baseRadius + slant.GetMiddle() * cosine;
  return Make<QelCone>(Orthonormal(axis), baseRadius, coneAngle, meanRadius,
                       LimitsOf(AngularRange(startAngle, endAngle, meanRadius), slant));
}

QelCone::QelCone(const QelGeoFactory* factory, const QelMathAxis& axis, double baseRadius,
                 double coneAngle, double uRadius, const QelSurLimits& limits)
    : QelAxialSurface(factory, axis, baseRadius, uRadius),
      _ConeAngle(coneAngle),
      _Cosine(std::cos(coneAngle)),
      _Sine(std::sin(coneAngle)) {
  RequireConeSizes(baseRadius, coneAngle);
  const double size = factory->GetModelSize();
  // The largest range stops at the apex, or at the model size if that comes first, so that it does
  // not run onto the other half of the cone.
  StartLimits(limits, std::max(GetApexParameter(), -size), size);
}

QelMathPoint QelCone::GetApex() const {
  // v runs along the slant, so the sine turns the apex parameter into a height on the axis.
  return GetAxis().EvalPoint(0, 0, GetApexParameter() * _Sine);
}

// Changes the length that a radian takes along u while the surface stays where it is. Going from 3
// to 6 doubles the limits in u: u = 3 becomes 6, still an angle of 1. The factor needs the old
// radius, so it is taken before ChangeURadius; v is not affected.
void QelCone::SetURadius(double uRadius) {
  const double factor = CheckedRadius(*GetFactory(), uRadius) / GetURadius();
  const auto rescaled = [factor](const QelSurLimits& limits) {
    return QelSurLimits(limits.GetULow() * factor, limits.GetVLow(), limits.GetUHigh() * factor,
                        limits.GetVHigh());
  };
  DefineLimits(rescaled(GetLimits()), rescaled(GetMaxLimits()));
  ChangeURadius(uRadius);
}

QelCone::Meridian QelCone::EvalMeridian(double v) const {
  // v is a true length on the slant: the slopes are a cosine and a sine, whose squares add up to
  // 1.
  return {{GetRadius() + v * _Cosine, _Cosine, 0, 0}, {v * _Sine, _Sine, 0, 0}};
}

double QelCone::FindMeridianFoot(double distance, double height) const {
  // Projects the point onto the slanted line through (GetRadius(), 0) with unit direction (cosine,
  // sine). The line goes on past the apex, where the radius would be negative, so feet beyond it
  // are moved to the apex.
  return std::max((distance - GetRadius()) * _Cosine + height * _Sine, GetApexParameter());
}

QelGeometry* QelCone::CreateImage(QelCloneManager& manager) const {
  // Lengths take the ratio and the cone angle does not. The radius of u scales with the base
  // radius, so the two keep their proportion.
  const double ratio = manager.GetScaleRatio();
  return WithImageLimits(
      manager.GetFactory()->Make<QelCone>(manager.Move(GetAxis()), GetRadius() * ratio, _ConeAngle,
                                          GetURadius() * ratio, GetLimits()),
      manager);
}

// ---- Sphere ----

QelSphere* QelGeoFactory::CreateSphere(const QelMathAxis& axis, double radius,
                                       double startLongitude, double endLongitude,
                                       double startLatitude, double endLatitude) const {
  const auto parameterOf = [&](double latitude) {
    // A latitude past a pole by no more than the noise ratio is accepted here and clamped below,
    // so v stays between the poles. A NaN fails the test.
    if (!(std::abs(latitude) <= QelPIBY2 + _Tolerance->GetNoiseRatio())) {
      geometry_checks::RaiseBadValueWithDetail("latitude", "%.17g is not between -pi/2 and pi/2",
                                               latitude);
    }
    return radius * std::clamp(latitude, -QelPIBY2, QelPIBY2);
  };
  const QelMathInterval v = CheckedRange(parameterOf(startLatitude), parameterOf(endLatitude));
  return Make<QelSphere>(Orthonormal(axis), radius,
                         LimitsOf(AngularRange(startLongitude, endLongitude, radius), v));
}

QelSphere::QelSphere(const QelGeoFactory* factory, const QelMathAxis& axis, double radius,
                     const QelSurLimits& limits)
    : QelAxialSurface(factory, axis, radius, radius) {
  // The largest range goes from pole to pole, where the meridian meets the axis.
  StartLimits(limits, -QelPIBY2 * radius, QelPIBY2 * radius);
}

// v is a length on the meridian. At radius 2, v = pi is the latitude pi / 2.
QelMathTransformation1D QelSphere::GetTransformationV() const { return {1 / GetRadius(), 0}; }

QelSphere::Meridian QelSphere::EvalMeridian(double v) const {
  return CircularMeridian<Meridian>(v, 0, GetRadius());
}

double QelSphere::FindMeridianFoot(double distance, double height) const {
  // The distance comes from a hypot and is not negative, so the angle is between -pi / 2 and pi /
  // 2 and the foot stays between the poles. At the centre atan2(0, 0) gives 0, the equator.
  return GetRadius() * std::atan2(height, distance);
}

QelGeometry* QelSphere::CreateImage(QelCloneManager& manager) const {
  const double radius = GetRadius() * manager.GetScaleRatio();
  return WithImageLimits(
      manager.GetFactory()->Make<QelSphere>(manager.Move(GetAxis()), radius, GetLimits()), manager);
}

// ---- Torus ----

QelTorus* QelGeoFactory::CreateTorus(const QelMathAxis& axis, double majorRadius,
                                     double startMajorAngle, double endMajorAngle,
                                     double minorRadius, double startMinorAngle,
                                     double endMinorAngle) const {
  // Called for the check alone. Both radii are tested before they enter the sum below.
  CheckedRadius(*this, majorRadius);
  CheckedRadius(*this, minorRadius);
  const double leastCosine = LeastCosine(CheckedRange(startMinorAngle, endMinorAngle));
  // Compares the least distance from the axis that the minor range reaches. With radii 2 and 3, a
  // whole minor turn gives 2 - 3 = -1 and is refused, while minor angles from 0 to pi / 2 give 2
  // and pass.
  if (majorRadius + minorRadius * leastCosine < -GetResolution()) {
    throw QelGeoObInError("GeoObInTorusSelfIntersecting_ERR_1150", kCatalog);
  }
  return Make<QelTorus>(Orthonormal(axis), majorRadius, minorRadius,
                        LimitsOf(AngularRange(startMajorAngle, endMajorAngle, majorRadius),
                                 AngularRange(startMinorAngle, endMinorAngle, minorRadius)));
}

QelTorus::QelTorus(const QelGeoFactory* factory, const QelMathAxis& axis, double majorRadius,
                   double minorRadius, const QelSurLimits& limits)
    : QelAxialSurface(factory, axis, majorRadius, majorRadius),
      _MinorRadius(CheckedRadius(*factory, minorRadius)) {
  // The meridian closes, so the largest range is one whole turn counted from the given start.
  StartLimits(limits, limits.GetVLow(), limits.GetVLow() + Qel2PI * minorRadius);
}

double QelTorus::GetPeriodV() const { return Qel2PI * _MinorRadius; }

QelMathTransformation1D QelTorus::GetTransformationV() const { return {1 / _MinorRadius, 0}; }

QelTorus::Meridian QelTorus::EvalMeridian(double v) const {
  return CircularMeridian<Meridian>(v, GetRadius(), _MinorRadius);
}

double QelTorus::FindMeridianFoot(double distance, double height) const {
  // The angle is taken about the centre of the minor circle, hence the subtraction. With radii 5
  // and 2, a point at distance 5 and height 3 has the angle pi / 2 and so v = pi.
  return _MinorRadius * std::atan2(height, distance - GetRadius());
}

QelGeometry* QelTorus::CreateImage(QelCloneManager& manager) const {
  const double ratio = manager.GetScaleRatio();
  return WithImageLimits(
      manager.GetFactory()->Make<QelTorus>(manager.Move(GetAxis()), GetRadius() * ratio,
                                           _MinorRadius * ratio, GetLimits()),
      manager);
}

}  // namespace galvorn
