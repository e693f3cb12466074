// What the cylinder, the cone, the sphere and the torus share.

#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "platform/geometry/surface/parameter_range.h"
#include "platform/geometry/surface/turning.h"

namespace galvorn {

using namespace surface_range;
using namespace surface_turning;

// The two radii differ on the cone, where the base radius may be 0 and u is measured elsewhere.
// Only uRadius is checked here; the cylinder, the sphere and the torus pass one radius as both,
// which covers it.
QelAxialSurface::QelAxialSurface(const QelGeoFactory* factory, const QelMathAxis& axis,
                                 double radius, double uRadius)
    : QelSurface(factory),
      _Axis(CheckedAxis(axis)),
      _Radius(radius),
      _URadius(CheckedRadius(*factory, uRadius)) {}

void QelAxialSurface::StartLimits(const QelSurLimits& limits, double maxVLow, double maxVHigh) {
  // The largest range is widened to take in the given one, so the limits in v cannot start outside
  // it.
  const QelMathInterval v(std::min(maxVLow, limits.GetVLow()),
                          std::max(maxVHigh, limits.GetVHigh()));
  DefineLimits(limits, LimitsOf(OneTurnFrom(RangeOf(limits, Direction::kU), GetPeriodU()), v));
}

// A point is origin + r(v) * radial(u) + z(v) * up. As the middle term is a product, its partial
// (i, j) is the i-th derivative of radial times the j-th of r. Entries with i + j above the order
// are not written.
void QelAxialSurface::EvalPartials(const QelSurParam& param, int order,
                                   QelMathVector* partials) const {
  const Harmonic turn(param.GetU(), _URadius);
  const Meridian meridian = EvalMeridian(param.GetV());
  for (int i = 0; i <= order; ++i) {
    const QelMathVector radial =
        turn.Combine(i, _Axis.GetFirstDirection(), _Axis.GetSecondDirection());
    for (int j = 0; i + j <= order; ++j) partials[QelPartialIndex(i, j)] = radial * meridian.r[j];
  }
  for (int j = 0; j <= order; ++j) {
    // The height does not depend on u, so it enters the partials with i = 0 alone. These are
    // additions, so the loop above must have assigned the entries first.
    partials[QelPartialIndex(0, j)] += _Axis.GetThirdDirection() * meridian.z[j];
  }
  // The origin is constant and belongs to the position alone.
  partials[0] += QelMathVector(_Axis.GetOrigin());
}

double QelAxialSurface::GetPeriodU() const { return Qel2PI * _URadius; }

QelMathTransformation1D QelAxialSurface::GetTransformationU() const { return {1 / _URadius, 0}; }

void QelAxialSurface::Dump(QelVyrOutput& output) const {
  QelSurface::Dump(output);
  output << "  origin " << _Axis.GetOrigin() << ", axis " << _Axis.GetThirdDirection()
         << ", radius " << _Radius << "\n";
}

QelCurve* QelAxialSurface::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                        const QelGeoFactory& factory) const {
  const QelMathPoint& origin = _Axis.GetOrigin();
  const QelMathVector& first = _Axis.GetFirstDirection();
  const QelMathVector& second = _Axis.GetSecondDirection();
  const QelMathVector& up = _Axis.GetThirdDirection();
  if (iso == QelIsoParameterV) {
    const Meridian at = EvalMeridian(param.GetV());
    // The circle has the radius of the surface at that v, but _URadius goes along because u is
    // measured there. On a cone, or on a sphere away from its equator, the two differ.
    return CreateIsoCircle(factory, origin + up * at.z[0], first * at.r[0], second * at.r[0],
                           _URadius);
  }
  const QelMathVector radial = Harmonic(param.GetU(), _URadius).Combine(0, first, second);
  // A straight meridian is fully known from its value and slope at v = 0. A circular one is at its
  // outermost point there, which is what gives its centre below.
  const Meridian start = EvalMeridian(0);
  const double radius = GetMeridianRadius();
  if (radius == 0) {
    return factory.CreateLine(origin + radial * start.r[0], radial * start.r[1] + up * start.z[1]);
  }
  // Stepping back by the meridian's radius reaches its centre. A torus with radii 5 and 2 has r =
  // 7 at v = 0, so the centre is 5 from the axis; for a sphere it is the origin.
  return CreateIsoCircle(factory, origin + radial * (start.r[0] - radius), radial * radius,
                         up * radius, radius);
}

QelSurParam QelAxialSurface::FindFoot(const QelMathPoint& point) const {
  const QelMathVector offset = point - _Axis.GetOrigin();
  const double x = offset.Dot(_Axis.GetFirstDirection());
  const double y = offset.Dot(_Axis.GetSecondDirection());
  const double distance = std::hypot(x, y);
  // On the axis every u is equally near and atan2 would follow rounding noise, so the lower limit
  // is taken instead.
  const bool onAxis = distance <= GetTolerance()->GetZeroLength();
  return {onAxis ? GetLimits().GetULow() : _URadius * std::atan2(y, x),
          FindMeridianFoot(distance, offset.Dot(_Axis.GetThirdDirection()))};
}

bool QelAxialSurface::ProposeMap(const QelMathTransformation& motion, const QelSurface& other,
                                 QelMathTransformation2D& map) const {
  // The cast is not checked: the caller must pass another axial surface.
  const auto& target = static_cast<const QelAxialSurface&>(other);
  const QelMathAxis& frame = target._Axis;
  const QelMathVector first = motion * _Axis.GetFirstDirection();
  const QelMathVector second = motion * _Axis.GetSecondDirection();
  const QelMathVector up = motion * _Axis.GetThirdDirection();
  const QelMathVector& targetUp = frame.GetThirdDirection();
  // Opposite axes pass too, since their cross product is also 0. The moved axis is normalized
  // because the motion may carry a scale. This is the one test made here, so a true result offers
  // a map and does not by itself show that the surfaces coincide.
  if (up.Normalized().Cross(targetUp).Norm() > GetTolerance()->GetFineRatio()) return false;

  const QelMathVector targetTurn = frame.GetFirstDirection().Cross(frame.GetSecondDirection());
  const double turnSense = std::copysign(1.0, first.Cross(second).Dot(targetTurn));
  // The angle of the moved first direction in the target's frame, used below as the shift along u.
  const double phase =
      std::atan2(first.Dot(frame.GetSecondDirection()), first.Dot(frame.GetFirstDirection()));

  // A straight meridian may slide along itself; a circular one must keep its centre.
  double scaleV = std::copysign(1.0, up.Dot(targetUp));
  double shiftV = 0;
  if (GetMeridianRadius() > 0) {
    // v is an arc length, so equal angles need the ratio of the radii: from radius 2 to radius 4,
    // v doubles.
    scaleV *= target.GetMeridianRadius() / GetMeridianRadius();
  } else {
    const double rise = (motion * _Axis.GetOrigin() - frame.GetOrigin()).Dot(targetUp);
    // The rise of the origin is divided by the height gained per unit of v. On a cone whose sine
    // is 0.5, a rise of 1 is a shift of 2 along the slant.
    shiftV = rise / target.EvalMeridian(0).z[1];
  }
  map.SetCoef(turnSense * target._URadius / _URadius, 0, 0, scaleV, phase * target._URadius,
              shiftV);
  return true;
}

}  // namespace galvorn
