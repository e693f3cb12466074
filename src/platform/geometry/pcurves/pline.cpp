/*
 * Represents a straight line in the parameter plane of a surface, with a unit direction, so that
 * the curve parameter measures length in (u, v). Both factory methods move the origin to the foot
 * of the perpendicular from (0, 0), and CreateSimilar keeps it there, so the parameter depends on
 * the line and its direction and not on the point given. The maximal limits come from clipping the
 * line against the surface's box. Where the line follows an isoparameter of a suitable support, or
 * the support is planar, GetMathCurve returns its exact line or circle in space.
 */
#include "galvorn/platform/geometry/pline.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/circle.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "platform/geometry/curves/planar_similarity.h"

namespace galvorn {
namespace {

using geometry_checks::Require;

/// The circle that a point runs along at constant speed, from its derivatives; null when it does
/// not move.
QelMathCurve* CreateCircleOfMotion(const QelCrvDerivatives& motion, double nullLength) {
  const QelMathVector& velocity = motion[1];
  const QelMathVector& acceleration = motion[2];
  // Parallel vectors define no plane for a circle, so they are turned away before the frame is
  // built from them.
  if (velocity.IsParallel(acceleration)) return nullptr;
  // At constant speed the acceleration points to the center and measures speed squared over
  // radius. A speed of 2 and an acceleration of 4 thus give a radius of 1.
  const double radius = velocity.SquareNorm() / acceleration.Norm();
  if (radius < nullLength) return nullptr;
  const QelMathPoint center(motion[0] + acceleration.Normalized() * radius);
  // The first axis runs from the center to the point and the second along the velocity, so the
  // circle starts at the point and turns the way the point moves.
  return new QelMathCircle(QelMathPlane(center, -acceleration, velocity), radius);
}

}  // namespace

QelPLine::QelPLine(const QelGeoFactory* factory, const QelMathPoint2D& origin,
                   const QelMathVector2D& direction, double start, double end,
                   const QelSurface* surface)
    : QelPCurve(factory, geometry_checks::RequireOperand(surface, "support")),
      _Origin(origin),
      _Direction(direction) {
  geometry_checks::RequireFinite({origin.GetX(), origin.GetY(), start, end}, "p-line");
  // Written as a negated comparison so that a NaN norm fails too; the finite check above does not
  // cover the direction.
  if (!(std::abs(direction.Norm() - 1) <= GetTolerance()->GetFineRatio())) {
    geometry_checks::RaiseBadValueWithDetail(
        "direction of p-line", "its norm %.17g leaves 1 by more than %g: it is not a unit vector",
        direction.Norm(), GetTolerance()->GetFineRatio());
  }
  // The surface's box may be narrower than the requested range, so the union widens the maximal
  // limits to contain it before both are set.
  QelCrvLimits maximal = RangeWithin(surface->GetMaxLimits());
  maximal.SetToUnion({start, end});
  DefineLimits({start, end}, maximal);
}

QelCrvLimits QelPLine::RangeWithin(const QelSurLimits& box) const {
  const double size = GetFactory()->GetModelSize();
  const QelMathPoint2D low(box.GetULow(), box.GetVLow());
  const QelMathPoint2D high(box.GetUHigh(), box.GetVHigh());
  QelCrvLimits range(-size, size);
  for (int i = 0; i < 2; ++i) {
    // A coordinate that does not change sets no bound, even on the border of the box or outside.
    if (std::abs(_Direction[i]) <= GetTolerance()->GetNoiseRatio()) continue;
    // The line stays inside the box where both coordinates do, hence the intersection. From origin
    // (0, 0) along (0.6, 0.8), a box of 3 by 2 allows 0 to 5 in u and 0 to 2.5 in v, which leaves
    // 0 to 2.5.
    range.SetToIntersection(
        {(low[i] - _Origin[i]) / _Direction[i], (high[i] - _Origin[i]) / _Direction[i]});
  }
  return range;
}

QelCrvLimits QelPLine::MaxLimitsFor(const QelCrvLimits& limits) const {
  const double size = GetFactory()->GetModelSize();
  QelCrvLimits maximal(-size, size);
  // The order matters: new limits are first cut to the model size, then joined with the present
  // maximum, which therefore does not shrink. With size 1000 and a maximum of 0 to 5, limits of -2
  // to 2000 give -2 to 1000.
  maximal.SetToIntersection(limits);
  maximal.SetToUnion(GetMaxLimits());
  return maximal;
}

QelIsoParameter QelPLine::GetIsoParameter() const {
  // The change over the current limits decides, not the slope alone, so trimming can alter the
  // answer. A line too short to change either coordinate gets both flags.
  const QelMathVector2D change = _Direction * GetLimits().GetLength();
  const double noise = GetTolerance()->GetNoiseLength();
  return static_cast<QelIsoParameter>((std::abs(change.GetX()) <= noise ? QelIsoParameterU : 0) |
                                      (std::abs(change.GetY()) <= noise ? QelIsoParameterV : 0));
}

void QelPLine::EvalUVDerivatives(const QelCrvParam& param, int, QelUVDerivatives& values) const {
  values = {QelMathVector2D(_Origin + _Direction * param.GetParam()), _Direction};
}

QelMathCurve* QelPLine::GetMathCurve() const {
  const QelIsoParameter iso = GetIsoParameter();
  const auto isAmong = [iso](QelIsoParameter families) {
    // Both flags together mark a line without noticeable extent, which belongs to neither family.
    return iso != QelIsoParameterUV && (iso & families) != 0;
  };
  QelCrvDerivatives motion;
  // Parameter 0 is the image of _Origin. Order 2 is needed for the acceleration from which the
  // circle is built.
  EvalDerivatives(CreateParam(0), 2, motion);
  if (GetSupportFrame() != nullptr || isAmong(GetSupport()->GetIsoLines())) {
    return new QelMathLine(QelMathPoint(motion[0]), motion[1]);
  }
  if (!isAmong(GetSupport()->GetIsoCircles())) return nullptr;
  return CreateCircleOfMotion(motion, GetTolerance()->GetFineLength());
}

QelCrvEquations QelPLine::CreateUVArcEquations(int) const {
  return {std::make_unique<QelMathLinearX>(_Origin.GetX(), _Direction.GetX()),
          std::make_unique<QelMathLinearX>(_Origin.GetY(), _Direction.GetY())};
}

// With a unit direction the dot product is the parameter itself: from origin (1, 0) along (0, 1),
// the point (4, 3) gives 3. The result is clamped to the maximal limits, so it may lie outside the
// current ones.
QelCrvParam QelPLine::FindNearestUVParam(const QelMathPoint2D& point) const {
  return GetMaxLimits().Clamp(CreateParam((point - _Origin).Dot(_Direction)));
}

QelCrvParam QelPLine::FindNearestParam(const QelMathPoint& point) const {
  const QelMathPlane* frame = GetSupportFrame();
  // On a plane, leaving out the offset normal to it does not change which point is nearest, so the
  // closed formula serves. On a curved support, distance in (u, v) is not distance in space.
  return frame ? FindNearestUVParam(curves::InPlane(*frame, point))
               : QelPCurve::FindNearestParam(point);
}

QelPCurve* QelPLine::CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                   const QelPlanarSimilarity& similarity,
                                   QelMathTransformation1D& map) const {
  // Only the translation moves the origin along the line.
  const QelMathVector2D direction = similarity.Turn(_Direction);
  // The part of the translation along the line goes into the parameter and is taken out of the
  // origin. For translation (3, 4), direction (1, 0) and ratio 2, the shift is 3 and parameter 5
  // becomes 2 * 5 + 3 = 13.
  const double shift = similarity.GetMap().GetVector().Dot(direction);
  map = {similarity.GetRatio(), shift};
  return factory.Make<QelPLine>(similarity.Move(_Origin) - direction * shift, direction, 0, 0,
                                surface);
}

QelPLine* QelGeoFactory::CreatePLine(const QelSurParam& start, const QelSurParam& end,
                                     const QelSurface* surface) const {
  const QelMathVector2D from(start.GetU(), start.GetV());
  const QelMathVector2D to(end.GetU(), end.GetV());
  const QelMathVector2D direction = (to - from).Normalized();
  // Both parameters are distances from the foot of (0, 0) on the line. From (3, 4) to (3, 10) the
  // direction is (0, 1), the origin (3, 0) and the range 4 to 10.
  const double startValue = from.Dot(direction);
  return Make<QelPLine>(QelMathPoint2D(from - direction * startValue), direction, startValue,
                        to.Dot(direction), surface);
}

QelPLine* QelGeoFactory::CreatePLine(const QelMathPoint2D& point, const QelMathVector2D& direction,
                                     double start, double end, const QelSurface* surface) const {
  if (!(direction.SquareNorm() > 0)) {
    geometry_checks::RaiseBadValueWithDetail(
        "direction of p-line", "(%s, %s) has no length above 0",
        QelNumberText(direction.GetX()).c_str(), QelNumberText(direction.GetY()).c_str());
  }
  const QelMathVector2D unit = direction.Normalized();
  // `start` and `end` count from the foot, not from `point`. For point (5, 2) and direction (2, 0)
  // the origin becomes (0, 2), so a start of 1 lies at u = 1.
  return Make<QelPLine>(point - unit * QelMathVector2D(point).Dot(unit), unit, start, end, surface);
}

}  // namespace galvorn
