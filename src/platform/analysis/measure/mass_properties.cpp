/*
 * Computes the signed area and the centre of gravity of a plane region from integrals along its
 * boundary p-curves. The curves are passed one at a time in boundary order, the first with `first`
 * set, and their integrals add up in shared moments. Chords bridge the gaps between successive
 * curves, and the getters add the closing chord to a copy, so they can be called between curves
 * without disturbing the sum.
 */
#include "galvorn/platform/analysis/mass_properties.h"

#include <algorithm>

#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

// With x = u - u0 and y = v - v0, Green's formula gives the region's integrals of 1, x and y as
// the boundary's integrals of (x y' - y x') / 2, x^2 y' / 2 and -y^2 x' / 2.
struct Integrands {
  // Named members let one integration routine pick its integrand through a pointer to member.
  double area, firstU, firstV;
};

// `offset` is measured from the boundary's first point. An offset of (2, 1) with a speed of (0, 1)
// gives 1 for the area, 2 for the first moment in u and 0 for the one in v.
Integrands IntegrandsAt(const QelMathVector2D& offset, const QelMathVector2D& speed) {
  const double x = offset.GetX(), y = offset.GetY();
  return {0.5 * (x * speed.GetY() - y * speed.GetX()), 0.5 * x * x * speed.GetY(),
          -0.5 * y * y * speed.GetX()};
}

/// The tightest relative tolerance that the integration is asked for.
constexpr double kFinestAccuracy = 1e-14;

}  // namespace

QelMassProperties3D::QelMassProperties3D(const QelSoftwareConfiguration* /*configuration*/,
                                         int /*arcCount*/, double accuracy, double /*scale*/,
                                         const QelMathBox& /*box*/, const QelPlane* plane,
                                         const QelSurLimits& /*limits*/)
    : _Plane(RequireInput(plane, "plane")),
      _Accuracy(std::max(RequireTolerance(accuracy), kFinestAccuracy)) {}

void QelMassProperties3D::CalculateOnCurrentPCurve(const QelPCurve* pcurve,
                                                   const QelCrvLimits& limits, bool first) {
  RequireInput(pcurve, "p-curve");
  // Empty limits stand for the whole curve.
  const QelCrvLimits stretch = limits.IsEmpty() ? pcurve->GetLimits() : limits;
  const QelMathInterval range = RangeOf(stretch);
  if (first) {
    _Started = false;
    _Moments = {};
  }

  QelUVDerivatives values;
  const auto uvAt = [&](double t) {
    // The lambda returns a copy of `values`, so a result stays valid after the next evaluation;
    // [0] is the position and [1] the first derivative.
    pcurve->EvalUVDerivatives(ParamWithin(*pcurve, range, t), 1, values);
    return values;
  };
  const QelMathPoint2D start(uvAt(range.GetStart())[0]);
  const QelMathPoint2D end(uvAt(range.GetEnd())[0]);
  if (!_Started) {
    _Started = true;
    // Setting both ends to the start makes the chord added below null for the first curve, and a
    // null speed contributes nothing.
    _First = _Last = start;
  }

  Moments added;
  AddChord(_Last, start, added);
  // All curves and chords of one boundary must use this same origin, or their moments could not be
  // summed. Being on the boundary, it also limits cancellation for regions far from (0, 0).
  const QelMathVector2D origin(_First);
  // A p-curve may lose smoothness at a knot, which would slow the adaptive rule, so spans are
  // integrated apart.
  for (const QelCrvLimits& span : pcurve->SplitAtKnots(stretch)) {
    const double a = span.GetLowValue(), b = span.GetHighValue();
    const auto integral = [&](double Integrands::*part) {
      return IntegrateAdaptively(
          [&](double t) {
            const QelUVDerivatives& uv = uvAt(t);
            return IntegrandsAt(uv[0] - origin, uv[1]).*part;
          },
          a, b, _Accuracy);
    };
    added.area += integral(&Integrands::area);
    added.firstU += integral(&Integrands::firstU);
    added.firstV += integral(&Integrands::firstV);
  }
  // The shared moments change after all the integrals are done, so an exception in one of them
  // leaves no half-added curve.
  _Moments.area += added.area;
  _Moments.firstU += added.firstU;
  _Moments.firstV += added.firstV;
  _Last = end;
}

void QelMassProperties3D::AddChord(const QelMathPoint2D& a, const QelMathPoint2D& b,
                                   Moments& moments) const {
  // The integrands are cubic along a segment: two Gauss points are exact.
  const QelMathVector2D origin(_First), speed = b - a;
  const QelGaussRule& rule = GetGaussLegendreRule(2);
  for (int i = 0; i < rule.count; ++i) {
    const double s = rule.NodeOn(i, 0, 1), w = rule.WeightOn(i, 0, 1);
    const QelMathVector2D offset = QelMathVector2D(a) + speed * s - origin;
    const Integrands at = IntegrandsAt(offset, speed);
    moments.area += w * at.area;
    moments.firstU += w * at.firstU;
    moments.firstV += w * at.firstV;
  }
}

QelMassProperties3D::Moments QelMassProperties3D::Closed() const {
  Moments closed = _Moments;
  // The chord back to the origin adds no area but does change the moments. For edges (0, 0) to (1,
  // 0) to (1, 2), the area is already 1 while the moment in u is 1; the closing chord brings that
  // to 1 - 1/3 = 2/3, the centroid's u.
  if (_Started) AddChord(_Last, _First, closed);
  return closed;
}

// Measured in (u, v), and positive when the boundary runs counterclockwise.
double QelMassProperties3D::GetArea() const { return Closed().area; }

QelMathPoint QelMassProperties3D::GetCenterOfGravity() const {
  const Moments closed = Closed();
  QelMathPoint2D center = _First;
  // A null area has no centroid, and the boundary's first point stands in. For a clockwise
  // boundary the moments and the area are both negative, so the quotients keep the right sign.
  if (closed.area != 0) {
    center += QelMathVector2D(closed.firstU / closed.area, closed.firstV / closed.area);
  }
  return _Plane->EvalPoint(_Plane->CreateParam(center.GetX(), center.GetY()));
}

}  // namespace galvorn
