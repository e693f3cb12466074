/*
 * Turns a center arc and a point into the circle the point draws about an axis, in space or as a
 * p-circle on a surface. Angles are measured in the axis's frame by GetAngleFromPoint.
 * FollowingCenter orients that frame so that angles grow along the center, GetParams then reads
 * the arc's range, and ComputeCircle shifts the range by the point's own angle and finds plane and
 * radius. The formulas take the axis directions to be unit vectors.
 */
#include <cmath>
#include <numbers>

#include "galvorn/extrusion/surface_makers.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

namespace {
constexpr double kTurn = 2 * std::numbers::pi;
}  // namespace

double QelExtruderByCircleSubClass::GetAngleFromPoint(const QelMathAxis& axis,
                                                      const QelMathPoint& point) {
  const QelMathVector& w = axis.GetThirdDirection();
  const QelMathVector p = point - axis.GetOrigin();
  // Removes the part along the axis, so height does not matter: an offset of (0, 3, 7) about Z
  // leaves (0, 3, 0), a quarter turn. The result lies between minus and plus half a turn.
  const QelMathVector d = p - w * p.Dot(w);
  if (d.SquareNorm() == 0) return 0;
  return std::atan2(d.Dot(axis.GetSecondDirection()), d.Dot(axis.GetFirstDirection()));
}

// Reverses just the third direction of a left-handed frame. Angles are measured with the other
// two, so they stay the same.
QelMathAxis QelExtruderByCircleSubClass::RightHanded(const QelMathAxis& axis) {
  const QelMathVector& w = axis.GetThirdDirection();
  if (!(w.Dot(axis.GetFirstDirection().Cross(axis.GetSecondDirection())) < 0)) return axis;
  QelMathAxis right = axis;
  right.SetRawDirections(axis.GetFirstDirection(), axis.GetSecondDirection(), -w);
  return right;
}

QelMathAxis QelExtruderByCircleSubClass::FollowingCenter(const QelMathAxis& axis,
                                                         const QelCurve* center,
                                                         const QelCrvLimits& centerLimits) {
  if (!center) return axis;
  // A quarter of an arc of at most one turn is less than half a turn: its sign tells the sense.
  const double a = GetAngleFromPoint(axis, center->EvalPoint(QelCrvParam(0.0, centerLimits)));
  const double q = GetAngleFromPoint(axis, center->EvalPoint(QelCrvParam(0.25, centerLimits)));
  // Brings the difference to within half a turn, so crossing the cut of atan2 does no harm: from
  // 170 to -100 degrees the raw difference is -270, the remainder +90, and the axis stays.
  const double turned = std::remainder(q - a, kTurn);
  if (!(turned < 0)) return axis;
  QelMathAxis over;
  over.SetOrigin(axis.GetOrigin());
  // Turning two directions keeps the handedness and changes the sign of angles, so an arc from 0
  // to -90 degrees now runs from 0 to 90.
  over.SetRawDirections(axis.GetFirstDirection(), -axis.GetSecondDirection(),
                        -axis.GetThirdDirection());
  return over;
}

// Reads the range from the start and the middle of the arc, not from its end, because on a full
// circle the end falls on the start. The center has to run with growing angles about the axis,
// with its parameter proportional to the angle.
void QelExtruderByCircleSubClass::GetParams(const QelMathAxis& axis, const QelCurve* center,
                                            const QelCrvLimits& centerLimits, double& start,
                                            double& end) {
  const QelMathPoint first = center->EvalPoint(QelCrvParam(0.0, centerLimits));
  const QelMathPoint middle = center->EvalPoint(QelCrvParam(0.5, centerLimits));
  double a = GetAngleFromPoint(axis, first);
  double m = GetAngleFromPoint(axis, middle);
  // The middle comes after the start. A start at 170 degrees and a middle at -170 make the middle
  // 190 and the end 210.
  if (a > m) m += kTurn;
  end = 2 * m - a;  // the arc is symmetric about its middle
  if (a < 0) {
    a += kTurn;
    end += kTurn;
  }
  // Rounding can take a full circle slightly past one turn: a middle read as 180.01 degrees from a
  // start of 0 gives 360.02, cut to 360.
  if (end > a + kTurn) end = a + kTurn;
  start = a;
}

double QelExtruderByCircleSubClass::DistanceFromPtToAxisDir(const QelMathPoint& point,
                                                            const QelMathPoint& origin,
                                                            const QelMathVector& direction) {
  // For a unit direction the length of the cross product is the distance: offset (3, 4, 9) from an
  // axis along Z gives 5.
  return direction.Cross(origin - point).Norm();
}

void QelExtruderByCircleSubClass::ProjectionPtToAxisDir(const QelMathPoint& point,
                                                        const QelMathPoint& origin,
                                                        const QelMathVector& direction,
                                                        QelMathPoint& projection) {
  projection = origin + direction * (point - origin).Dot(direction);
}

void QelExtruderByCircleSubClass::ComputeCircle(const QelMathAxis& axis, QelPoint* point,
                                                QelCurve* center, const QelCrvLimits& centerLimits,
                                                QelMathPlane& plane, double& radius, double& start,
                                                double& end) {
  if (!point) return QelVyrnull();
  GetParams(axis, center, centerLimits, start, end);
  const QelMathPoint p = point->GetMathPoint();
  QelMathPoint foot;
  ProjectionPtToAxisDir(p, axis.GetOrigin(), axis.GetThirdDirection(), foot);
  plane = QelMathPlane(foot, axis.GetFirstDirection(), axis.GetSecondDirection());
  radius = (p - foot).Norm();
  const double a = GetAngleFromPoint(axis, p);
  // The center's angles are rotations applied to the point, so they add to its own angle. A range
  // of 350 to 400 degrees and a point at 20 give 370 to 420, brought back to 10 to 60. The sum
  // lies between minus half a turn and one and a half turns, so one shift is enough.
  start += a;
  end += a;
  if (start < 0) {
    start += kTurn;
    end += kTurn;
  } else if (start > kTurn) {
    start -= kTurn;
    end -= kTurn;
  }
}

QelCircle* QelExtruderByCircleSubClass::CreateParallelCurve(QelPoint* point, QelMathAxis& axis,
                                                            QelEdgeCurve* center,
                                                            QelCrvLimits& centerLimits) {
  if (!_Factory || !point) {
    QelVyrnull();
    return nullptr;
  }
  QelMathPlane plane;
  double radius = 0, start = 0, end = 0;
  ComputeCircle(axis, point, center, centerLimits, plane, radius, start, end);
  try {
    return _Factory->CreateCircle(radius, plane, start, end);
  } catch (const QelInputError& error) {
    if (error.GetId() == 0x20008 || error.GetId() == 4) return nullptr;  // a refused degenerate arc
    // Rethrows the original exception with its full type; other refusals must reach the caller.
    throw;
  }
}

QelPCircle* QelExtruderByCircleSubClass::CreateParallelPCurve(
    QelPointOnEdgeCurve* point, const QelMathAxis& axis, QelEdgeCurve* center,
    QelCrvLimits& centerLimits, QelSurface* support, short& orientation) {
  if (!_Factory || !support || !point) {  // without a point there is no circle to draw
    QelVyrnull();
    return nullptr;
  }
  QelMathPlane plane;
  double radius = 0, start = 0, end = 0;
  ComputeCircle(axis, point, center, centerLimits, plane, radius, start, end);

  const QelMathPoint& c = plane.GetOrigin();
  QelSurParam centerParam;
  // The circle's center is the foot of the point on the axis, and it must have parameters on the
  // support.
  if (!support->GetParam(c, centerParam)) {
    throw QelGeometricObjectsInternalError(0x2000b, c.GetX(), c.GetY(), c.GetZ());
  }
  QelMathVector su, sv;
  support->EvalFirstDeriv(centerParam, su, sv);
  const QelMathVector n = su.Cross(sv);
  const QelMathVector u = plane.GetFirstDirection();
  const QelMathVector v = plane.GetSecondDirection();
  const double side = u.Cross(v).Dot(n);
  // Tells whether the circle's frame turns with the surface normal or against it. With 0 the range
  // below collapses to zero length and no p-circle is made.
  orientation = side > 0 ? 1 : (side < 0 ? -1 : 0);

  const double phi = su.GetAngleTo(u, n);
  double lo = orientation * start + phi;
  double hi = orientation * end + phi;
  // Reversal also swaps the ends. For start 0.5, end 2, orientation -1 and phi 0, lo and hi are
  // -0.5 and -2, swapped to -2 and -0.5, then shifted by a turn to about 4.28 and 5.78.
  if (orientation < 0) std::swap(lo, hi);
  while (lo < 0) lo += kTurn, hi += kTurn;
  while (lo >= kTurn) lo -= kTurn, hi -= kTurn;

  // Converts the radius to parameter units by the length of the first derivative: radius 6 with
  // length 2 gives 3.
  const double rho = radius / su.Norm();  // exact where Su and Sv are orthonormal, as on a plane
  if (_Factory->GetResolution(0) > (hi - lo) * rho) return nullptr;
  return _Factory->CreatePCircle(rho, centerParam, lo, hi, support);
}

}  // namespace galvorn
