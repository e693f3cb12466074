/*
 * Defines circles and ellipses by a plane, a radius along each of its two directions, and a range
 * of parameters. A parameter is an angle times the parameter radius, which starts as the first
 * radius and can be changed without moving a point. Evaluation, period and box work from these
 * values for both shapes, while projection and images differ per shape. Images are created as full
 * turns first and then receive the limits and the parameter radius of their source.
 */
#include "galvorn/platform/geometry/conic.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/circle.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/geometry/curves/elliptic_arc.h"
#include "platform/geometry/curves/planar_similarity.h"

namespace galvorn {

using geometry_checks::RequireFinite;

QelConic::QelConic(const QelGeoFactory* factory, double a, double b, const QelMathPlane& plane,
                   double startAngle, double endAngle)
    : QelCurve(factory) {
  Define(a, b, plane, startAngle, endAngle);
}

void QelConic::Define(double a, double b, const QelMathPlane& plane, double startAngle,
                      double endAngle) {
  // All checks run before the first member is assigned, so rejected input leaves the conic as it
  // was. The norm stands for the three coordinates of the normal, since one that is not finite
  // makes the norm not finite.
  RequireFinite({plane.GetOrigin().Data(), 3}, "centre");
  RequireFinite({plane.GetNormal().Norm()}, "plane");
  const auto range = curves::CheckEllipticArc(a, b, startAngle, endAngle, *GetTolerance());
  _Plane = plane;
  _FirstRadius = a;
  _SecondRadius = b;
  _ParameterRadius = a;
  // The start of the arc is also the lowest maximal limit, so the room left for extending lies
  // past its end.
  ResetLimits(range.low, range.high, range.low, range.endOfTurn);
}

QelMathAxis QelConic::GetAxis() const {
  QelMathAxis axis;
  axis.SetOrigin(GetCenter());
  axis.SetRawDirections(_Plane.GetFirstDirection(), _Plane.GetSecondDirection(),
                        _Plane.GetNormal());
  return axis;
}

void QelConic::SetParameterRadius(double radius) {
  // Written as a negated test so that NaN, for which every comparison fails, is refused as well.
  if (!(radius > 0 && std::isfinite(radius))) {
    geometry_checks::RaiseBadValueWithDetail("parameter radius", "%s is not finite and above 0",
                                             QelNumberText(radius).c_str());
  }
  // The limits are rescaled by new over old, so this must come before the member changes. Going
  // from radius 2 to 4 turns limits of 0 to 4 pi into 0 to 8 pi, which is the same full turn.
  CopyLimitsTo(*this, {radius / _ParameterRadius, 0});
  _ParameterRadius = radius;
}

void QelConic::EvalDerivatives(const QelCrvParam& param, int order,
                               QelCrvDerivatives& values) const {
  curves::EvalEllipticArc(QelMathVector(GetCenter()), _Plane.GetFirstDirection() * _FirstRadius,
                          _Plane.GetSecondDirection() * _SecondRadius, _ParameterRadius,
                          param.GetParam(), order, values);
}

// One turn, whatever the two radii are: a parameter radius of 3 gives 6 pi. It is not zero for an
// open arc either; IsPeriodic compares it with the maximal limits.
double QelConic::GetPeriod() const { return Qel2PI * _ParameterRadius; }

// Over the range, each coordinate is greatest or least at an end or where its derivative vanishes,
// so the box of those points holds the whole arc. The centre is not passed on, as it shifts a
// coordinate without moving the place of its extremes.
QelMathBox QelConic::ComputeBox(const QelCrvLimits& limits) const {
  std::vector<double> params = {limits.GetLowValue(), limits.GetHighValue()};
  for (int i = 0; i < 3; ++i) {
    curves::AppendEllipticExtrema(_FirstRadius * _Plane.GetFirstDirection()[i],
                                  _SecondRadius * _Plane.GetSecondDirection()[i], _ParameterRadius,
                                  limits, params);
  }
  QelMathBox box;
  for (double t : params) box.AddInside(EvalPoint(CreateParam(t)));
  return box;
}

// Replaces the full-turn limits with which the image was created. With a parameter radius of 5 and
// ratio 3, the image gets 15, so parameter t of the source and 3t of the image stand for the same
// angle.
QelConic* QelConic::CompleteImage(QelConic* image, double ratio) const {
  image->_ParameterRadius = ratio * _ParameterRadius;
  CopyLimitsTo(*image, {ratio, 0});
  return image;
}

void QelConic::Dump(QelVyrOutput& output) const {
  QelCurve::Dump(output);
  output << "  centre " << GetCenter() << ", radius " << _FirstRadius << " along "
         << _Plane.GetFirstDirection() << ", radius " << _SecondRadius << " along "
         << _Plane.GetSecondDirection() << "\n";
}

void QelCircle::Set(double radius, const QelMathAxis& axis, double startAngle, double endAngle) {
  const QelMathPlane plane(axis.GetOrigin(), axis.GetFirstDirection(), axis.GetSecondDirection());
  Define(radius, radius, plane, startAngle, endAngle);
}

// Allocates a new object on each call, which the caller has to delete. It describes the full
// circle: the limits and the parameter radius are not passed on.
QelMathCurve* QelCircle::GetMathCurve() const { return new QelMathCircle(GetPlane(), GetRadius()); }

QelCrvParam QelCircle::FindNearestParam(const QelMathPoint& point) const {
  // The point is first projected into the plane of the circle, so its height above that plane has
  // no effect on the result.
  const QelMathPoint2D foot = curves::InPlane(GetPlane(), point);
  return curves::ParamOfAngle(*this, std::atan2(foot.GetY(), foot.GetX()), GetParameterRadius());
}

QelPCurve* QelCircle::ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const {
  const QelPlanarSimilarity change = curves::ChangeOfPlane(GetPlane(), plane.GetPlane());
  // The p-circle is created without a rotation, so the map carries the angle between the two
  // planes as a shift. With radius 2, parameter radius 1, a quarter turn between the planes and
  // equal senses, parameter 0 maps to pi and pi/2 maps to 2 pi. Opposite senses make the map
  // decrease.
  map = {change.GetSense() * GetRadius() / GetParameterRadius(), GetRadius() * change.GetAngle()};
  return GetFactory()->Make<QelPCircle>(GetRadius(), change.Move({}), 0, Qel2PI, &plane);
}

QelGeometry* QelCircle::CreateImage(QelCloneManager& manager) const {
  const double ratio = manager.GetScaleRatio();
  return CompleteImage(
      manager.GetFactory()->CreateCircle(ratio * GetRadius(), manager.Move(GetPlane())), ratio);
}

QelPCurve* QelEllipse::ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const {
  const QelPlanarSimilarity change = curves::ChangeOfPlane(GetPlane(), plane.GetPlane());
  // The shift is 0 here, unlike for a circle: the axes of an ellipse have to turn with it, so the
  // angle goes into the p-ellipse itself.
  map = {change.GetSense() * FirstRadius() / GetParameterRadius(), 0};
  return GetFactory()->Make<QelPEllipse>(FirstRadius(), SecondRadius(), change.Move({}),
                                         change.GetAngle(), 0, Qel2PI, &plane);
}

QelGeometry* QelEllipse::CreateImage(QelCloneManager& manager) const {
  const double ratio = manager.GetScaleRatio();
  // Both radii take the same ratio, and the full turn given here is overwritten by CompleteImage,
  // so an open arc stays open.
  return CompleteImage(
      manager.GetFactory()->CreateEllipse(ratio * FirstRadius(), ratio * SecondRadius(),
                                          manager.Move(GetPlane()), 0, Qel2PI),
      ratio);
}

QelCircle* QelGeoFactory::CreateCircle(double radius, const QelMathPlane& plane) const {
  return CreateCircle(radius, plane, 0, Qel2PI);
}

QelCircle* QelGeoFactory::CreateCircle(double radius, const QelMathPlane& plane, double startAngle,
                                       double endAngle) const {
  return Make<QelCircle>(radius, plane, startAngle, endAngle);
}

QelCircle* QelGeoFactory::CreateCircle(const QelCircle* circle) const {
  return QelCloneGeometry(geometry_checks::RequireOperand(circle, "circle"), this);
}

QelEllipse* QelGeoFactory::CreateEllipse(double a, double b, const QelMathPlane& plane,
                                         double startAngle, double endAngle) const {
  return Make<QelEllipse>(a, b, plane, startAngle, endAngle);
}

}  // namespace galvorn
