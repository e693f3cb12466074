// P-circles and p-ellipses.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/math/circle.h"
#include "galvorn/platform/math/circle_arc_2d.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/curves/elliptic_arc.h"
#include "platform/geometry/curves/planar_similarity.h"
#include "platform/geometry/curves/sampling.h"

namespace galvorn {
namespace {

QelMathPoint2D PointOf(const QelSurParam& param) { return {param.GetU(), param.GetV()}; }

}  // namespace

// The first axis is the unit vector at `rotation`, and the second is its perpendicular, so start
// and end angles count from the turned axis. The radii and angles are checked together by
// CheckEllipticArc.
QelClosedPConic::QelClosedPConic(const QelGeoFactory* factory, double a, double b,
                                 const QelMathPoint2D& center, double rotation, double startAngle,
                                 double endAngle, const QelSurface* surface)
    : QelPCurve(factory, geometry_checks::RequireOperand(surface, "support")),
      _Center(center),
      _FirstAxis(std::cos(rotation), std::sin(rotation)),
      _FirstRadius(a),
      _SecondRadius(b) {
  geometry_checks::RequireFinite({center.GetX(), center.GetY(), rotation}, "centre or rotation");
  const auto range = curves::CheckEllipticArc(a, b, startAngle, endAngle, *GetTolerance());
  // The first pair is the range asked for; the second lets the curve be extended from the same
  // start up to the end of the turn.
  ResetLimits(range.low, range.high, range.low, range.endOfTurn);
}

void QelClosedPConic::EvalUVDerivatives(const QelCrvParam& param, int order,
                                        QelUVDerivatives& values) const {
  curves::EvalEllipticArc(_Center, _FirstAxis * _FirstRadius,
                          _FirstAxis.Perpendicular() * _SecondRadius, _FirstRadius,
                          param.GetParam(), order, values);
}

// The parameter is the angle times the first radius, also for an ellipse, so radius 2 gives a
// period of about 12.57.
double QelClosedPConic::GetPeriod() const { return Qel2PI * _FirstRadius; }

// Along `direction` the curve is a cosine and a sine term with these two amplitudes. The centre
// adds only a constant, which moves no extremum, and is left out.
void QelClosedPConic::AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                                    std::vector<double>& params) const {
  curves::AppendEllipticExtrema(_FirstRadius * direction.Dot(_FirstAxis),
                                _SecondRadius * direction.Dot(_FirstAxis.Perpendicular()),
                                _FirstRadius, piece, params);
}

int QelClosedPConic::CountSamplingSteps(const QelCrvLimits& piece) const {
  // Length over radius is the angle. A piece of length 2 pi on radius 2 covers the angle pi, which
  // is 2 quarter turns. The base count remains the lower bound.
  const double quarterTurns = piece.GetLength() / _FirstRadius / QelPIBY2;
  return std::max(QelPCurve::CountSamplingSteps(piece),
                  curves::BoundedSteps(kSamplingSteps * quarterTurns));
}

QelMathCurve* QelPCircle::GetMathCurve() const {
  const QelMathPlane* frame = GetSupportFrame();
  if (frame == nullptr) return nullptr;
  QelMathPlane plane = *frame;
  // Only the origin of the copied plane moves, so angles on the circle still count from the
  // support's first direction. The limits of the p-curve are not passed on.
  plane.SetOrigin(frame->EvalPoint(Center().GetX(), Center().GetY()));
  return new QelMathCircle(plane, GetRadius());
}

// The nearest point of a full circle lies on the ray from the centre through `point`. For centre
// (1, 1) and point (1, 4) that is the angle pi/2; at the centre itself atan2 gives 0.
QelCrvParam QelPCircle::FindNearestUVParam(const QelMathPoint2D& point) const {
  const QelMathVector2D radial = point - Center();
  return curves::ParamOfAngle(*this, std::atan2(radial.GetY(), radial.GetX()), GetRadius());
}

// The planar shortcut needs a support frame; without one the general search of the base class
// answers.
QelCrvParam QelPCircle::FindNearestParam(const QelMathPoint& point) const {
  const QelMathPlane* frame = GetSupportFrame();
  return frame ? FindNearestUVParam(curves::InPlane(*frame, point))
               : QelPCurve::FindNearestParam(point);
}

QelPCurve* QelPCircle::CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                     const QelPlanarSimilarity& similarity,
                                     QelMathTransformation1D& map) const {
  const double radius = similarity.GetRatio() * GetRadius();
  // The image always starts its angles at the first axis, so the turn goes into the parameter
  // shift. With radius 3, ratio 2 and a turn of pi/2, the new radius is 6 and t becomes 2t + 3 pi;
  // a mirror makes the factor negative. The image is a full turn, whatever the limits here.
  map = {similarity.GetSense() * similarity.GetRatio(), radius * similarity.GetAngle()};
  return factory.Make<QelPCircle>(radius, similarity.Move(Center()), 0, Qel2PI, surface);
}

QelPCurve* QelPEllipse::CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                      const QelPlanarSimilarity& similarity,
                                      QelMathTransformation1D& map) const {
  const double ratio = similarity.GetRatio();
  // Unlike the circle, the ellipse can take the turn into its own rotation, so no shift is needed.
  // A mirror negates the old rotation first: 30 degrees with a turn of 90 gives 60.
  map = {similarity.GetSense() * ratio, 0};
  return factory.Make<QelPEllipse>(
      ratio * FirstRadius(), ratio * SecondRadius(), similarity.Move(Center()),
      similarity.GetAngle() + similarity.GetSense() * _Rotation, 0, Qel2PI, surface);
}

QelPCircle* QelGeoFactory::CreatePCircle(double radius, const QelSurParam& center,
                                         double startAngle, double endAngle,
                                         const QelSurface* surface) const {
  return Make<QelPCircle>(radius, PointOf(center), startAngle, endAngle, surface);
}

QelPCircle* QelGeoFactory::CreatePCircle(const QelSurParam& start, const QelSurParam& middle,
                                         const QelSurParam& end, const QelSurface* surface) const {
  // The arc is found in (u, v), so it is a circle in the parameter plane of the support and not
  // necessarily in space.
  QelMathCircleArc2D arc;
  if (arc.Set(*_Tolerance, PointOf(start), PointOf(middle), PointOf(end)) != QelMathOK) {
    geometry_checks::RaiseBadValueWithDetail(
        "aligned points",
        "(%g, %g), (%g, %g) and (%g, %g) lie on no circle: they are aligned or two of them meet",
        start.GetU(), start.GetV(), middle.GetU(), middle.GetV(), end.GetU(), end.GetV());
  }
  return Make<QelPCircle>(arc.GetRadius(), arc.GetCenter(), arc.GetStartAngle(), arc.GetEndAngle(),
                          surface);
}

QelPEllipse* QelGeoFactory::CreatePEllipse(double a, double b, const QelSurParam& center,
                                           double rotation, double startAngle, double endAngle,
                                           const QelSurface* surface) const {
  return Make<QelPEllipse>(a, b, PointOf(center), rotation, startAngle, endAngle, surface);
}

}  // namespace galvorn
