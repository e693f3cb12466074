/*
 * Builds and evaluates curves that wind around an axis, with radius, height and angle each a
 * function of the parameter. The constructor and SetDefinition both go through Define, which
 * checks its input before it writes a member. EvalDerivatives then combines the three functions in
 * the frame of radial direction, _Across and axis direction. Laws come as a set of three or not at
 * all; without them the radius is constant, and height and angle are linear in the parameter.
 * CreateImage scales the two kinds differently for that reason.
 */
#include "galvorn/platform/geometry/helix.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/geometry/curves/sampling.h"

namespace galvorn {
namespace {

using geometry_checks::Require;
using geometry_checks::RequireFinite;
using geometry_checks::RequireOperand;

/// A value and its first three derivatives.
using Scalars = std::array<double, 4>;

/// The largest angle, in radians, at an end of a helix. Past 2^32 radians, some 7e8 turns, the
/// rounding of the angle moves a point by more than a millionth of the radius, and far past it the
/// points between neighbouring parameters are unrelated: no number of arcs follows them.
constexpr double kLargestAngle = 4294967296.0;

/// The law up to an order, or `fallback` without law; times a factor.
Scalars EvalLaw(const QelLaw* law, double factor, double t, int order, Scalars fallback) {
  Scalars values = fallback;
  if (law != nullptr) {
    values = {law->Eval(t), order >= 1 ? law->EvalFirstDeriv(t) : 0,
              order >= 2 ? law->EvalSecondDeriv(t) : 0, order >= 3 ? law->EvalThirdDeriv(t) : 0};
  }
  // A constant factor scales derivatives like the value: factor 0.5 with fallback {4, 1} gives {2,
  // 0.5, 0, 0}.
  for (double& value : values) value *= factor;
  return values;
}

Scalars EvalAngle(const QelHelixDefinition& helix, double t, int order) {
  // The orientation multiplies the phase as well as the law. Without law, orientation -1, angle
  // factor 0.2 and phase 1 give -2 - 1 = -3 at t = 10, with slope -0.2.
  Scalars angle = EvalLaw(helix.angleLaw, helix.orientation * helix.angleFactor, t, order, {t, 1});
  angle[0] += helix.orientation * helix.phase;
  return angle;
}

/// A copy of the law on its parameter times `ratio`, with the same values whatever its scale
/// option.
QelHold<QelLaw> CopyStretched(const QelLaw* law, double ratio, const QelGeoFactory& factory) {
  QelHold<QelLaw> copy = QelHoldAsOperand(factory.CopyLaw(law));
  double start = 0;
  double end = 0;
  law->GetDomain(start, end);
  // Ratio 2 takes the domain 0 to 10 onto 0 to 20, so the value once found at 10 is now at 20. A
  // domain without length has nothing to stretch.
  if (start < end) copy->Reparameterise(ratio * start, ratio * end);
  return copy;
}

}  // namespace

QelHelix::QelHelix(const QelGeoFactory* factory, const QelHelixDefinition& definition, double start,
                   double end)
    : QelCurve(factory) {
  Define(definition, start, end);
}

void QelHelix::Define(const QelHelixDefinition& definition, double start, double end) {
  const QelHelixDefinition& d = definition;
  RequireFinite({d.origin.Data(), 3}, "origin of helix");
  RequireFinite({d.radiusFactor, d.heightFactor, d.angleFactor, d.phase, start, end}, "helix");
  const double crossNorm = d.axisDirection.Cross(d.radialDirection).Norm();
  // The comparison is negated so that a NaN norm fails too; the directions are not among the
  // values tested for being finite above.
  if (!(std::abs(crossNorm - 1) <= GetTolerance()->GetNoiseRatio())) {
    geometry_checks::RaiseBadValueWithDetail(
        "directions of helix",
        "the norm %.17g of their cross product leaves 1 by more than %g: they are not unit and "
        "orthogonal",
        crossNorm, GetTolerance()->GetNoiseRatio());
  }
  if (d.orientation != 1 && d.orientation != -1)
    geometry_checks::RaiseBadValueWithDetail("orientation", "%d is not 1 or -1", d.orientation);
  QelRequireAbove(end, start, "range of helix", QelInputErrorClass::kGeometry);
  if (d.radiusLaw || d.heightLaw || d.angleLaw) {
    for (const QelLaw* law : {d.radiusLaw, d.heightLaw, d.angleLaw}) RequireOperand(law, "law");
  }

  for (double t : {start, end}) {
    const double angle = EvalAngle(d, t, 0)[0];
    if (!(std::abs(angle) <= kLargestAngle)) {
      geometry_checks::RaiseBadValueWithDetail(
          "angle of helix", "%g at parameter %g is not within %g radians", angle, t, kLargestAngle);
    }
  }

  // The definition carries plain pointers, so these holds stand beside it for the laws. Members
  // change after the last check, which leaves the old definition in place when a new one is
  // refused.
  _Laws = {QelHold<QelLaw>(d.radiusLaw), QelHold<QelLaw>(d.heightLaw), QelHold<QelLaw>(d.angleLaw)};
  _Definition = definition;
  _Across = d.axisDirection.Cross(d.radialDirection);
  ResetLimits(start, end, start, end);
}

void QelHelix::SetDefinition(const QelMathPoint& origin, const QelMathVector& axisDirection,
                             const QelMathVector& radialDirection, double radiusFactor,
                             double heightFactor, double angleFactor, const QelLaw* radiusLaw,
                             const QelLaw* heightLaw, const QelLaw* angleLaw, double phase,
                             int orientation) {
  // Tested before OrthogonalPart, which would leave nothing to measure angles from if the two were
  // parallel.
  Require(!axisDirection.IsParallel(radialDirection), "directions of helix",
          "the axis and radial directions are parallel");
  double start = 0;
  double end = 0;
  RequireOperand(angleLaw, "law")->GetDomain(start, end);
  Define({origin, axisDirection, radialDirection.OrthogonalPart(axisDirection), radiusFactor,
          heightFactor, angleFactor, radiusLaw, heightLaw, angleLaw, phase, orientation},
         start, end);
}

// Without laws this is the point at parameter 0, where the height is 0 and the angle is the signed
// phase. It can lie outside the limits, as for a helix that runs from 10 to 20.
QelMathPoint QelHelix::GetStartPoint() const {
  return EvalPoint(HasLaws() ? GetMaxLimits().GetLow() : CreateParam(0));
}

void QelHelix::EvalDerivatives(const QelCrvParam& param, int order,
                               QelCrvDerivatives& values) const {
  const QelHelixDefinition& d = _Definition;
  const double t = param.GetParam();
  const Scalars r = EvalLaw(d.radiusLaw, d.radiusFactor, t, order, {1});
  const Scalars z = EvalLaw(d.heightLaw, d.heightFactor, t, order, {t, 1});
  const Scalars a = EvalAngle(d, t, order);

  // The unit radial vector e turns with the angle: de/da = f and df/da = -e. Only the orders
  // asked for are computed, since fits and searches mostly ask for points alone.
  const QelMathVector e = d.radialDirection * std::cos(a[0]) + _Across * std::sin(a[0]);
  values[0] = QelMathVector(d.origin) + e * r[0];
  if (order >= 1) {
    const QelMathVector f = d.axisDirection.Cross(e);
    const QelMathVector e1 = f * a[1];
    values[1] = e * r[1] + e1 * r[0];
    if (order >= 2) {
      const QelMathVector e2 = f * a[2] - e * (a[1] * a[1]);
      values[2] = e * r[2] + e1 * (2 * r[1]) + e2 * r[0];
      if (order >= 3) {
        const QelMathVector e3 = f * (a[3] - a[1] * a[1] * a[1]) - e * (3 * a[1] * a[2]);
        // The weights 1, 3, 3, 1 are those of the third derivative of a product. Radius 2, angle t
        // and height 0.5 t give at t = 0 the rows (2, 0, 0), (0, 2, 0.5), (-2, 0, 0) and (0, -2,
        // 0) in the frame.
        values[3] = e * r[3] + e1 * (3 * r[2]) + e2 * (3 * r[1]) + e3 * r[0];
      }
    }
  }
  for (int k = 0; k <= order; ++k) values[k] += d.axisDirection * z[k];
}

int QelHelix::CountSamplingSteps(const QelCrvLimits& piece) const {
  const double sweep = EvalAngle(_Definition, piece.GetHighValue(), 0)[0] -
                       EvalAngle(_Definition, piece.GetLowValue(), 0)[0];
  // One stretch per quarter turn, so a full turn counts 4, and a law with 6 arcs raises that to 6.
  // The floor of 1 serves a piece that hardly turns.
  double stretches = std::max(1.0, std::abs(sweep) / QelPIBY2);
  for (const QelHold<QelLaw>& law : _Laws) {
    if (law) stretches = std::max<double>(stretches, law->GetNumberOfArcs());
  }
  return curves::BoundedSteps(kSamplingSteps * stretches);
}

QelGeometry* QelHelix::CreateImage(QelCloneManager& manager) const {
  const double ratio = manager.GetScaleRatio();
  QelHelixDefinition image = _Definition;
  image.origin = manager.Move(image.origin);
  image.axisDirection.SetRaw(manager.Turn(image.axisDirection));
  image.radialDirection.SetRaw(manager.Turn(image.radialDirection));
  image.radiusFactor *= ratio;

  // Holds the laws until the new helix has its own holds, since the definition has plain pointers.
  std::array<QelHold<QelLaw>, 3> laws;
  if (HasLaws()) {
    for (int i = 0; i < 3; ++i) {
      laws[i] = ratio == 1 ? QelHold<QelLaw>(manager.ImageOfComponent(_Laws[i].Get()))
                           : CopyStretched(_Laws[i].Get(), ratio, *manager.GetFactory());
    }
    image.radiusLaw = laws[0].Get();
    image.heightLaw = laws[1].Get();
    image.angleLaw = laws[2].Get();
    image.heightFactor *= ratio;
  } else {
    // At ratio 2 the point at t = 10 moves to t = 20, so a height factor of 0.5 already turns
    // height 5 into 10. An angle factor of 0.1 becomes 0.05, which keeps the angle at 1.
    image.angleFactor /= ratio;  // the height follows the parameter, and the angle must not
  }

  // The range 0 to 1 is there to pass Define; the mapped limits follow from CopyLimitsTo.
  QelHelix* helix = manager.GetFactory()->CreateHelix(image, 0, 1);
  CopyLimitsTo(*helix, manager.GetParameterMap(this));
  return helix;
}

QelHelix* QelGeoFactory::CreateHelix(const QelHelixDefinition& definition, double start,
                                     double end) const {
  return Make<QelHelix>(definition, start, end);
}

QelHelix* QelGeoFactory::CreateHelix(const QelMathLine& axis, const QelMathPoint& startPoint,
                                     double startAngle, double endAngle, double pitch,
                                     int orientation, double) const {
  QelHelixDefinition definition;
  definition.origin = axis.Project(startPoint);
  definition.axisDirection = axis.GetDirection();
  const QelMathVector radial = (startPoint - definition.origin).OrthogonalPart(axis.GetDirection());
  // A start point on the axis gives no radial direction, so one is picked and the radius is 0: the
  // curve runs straight along the axis.
  const bool isOnAxis = radial.Norm() < _Tolerance->GetFineLength();
  definition.radialDirection = isOnAxis ? axis.GetDirection().AnyOrthogonal() : radial;
  definition.radiusFactor = isOnAxis ? 0 : radial.Norm();
  definition.orientation = orientation;

  // Dividing by this length makes the parameter arc length. Radius 3 and pitch 8 pi give hypot(3,
  // 4) = 5, hence factors 0.8 for height and 0.2 for angle; one turn ends at parameter 10 pi and
  // height 8 pi.
  const double lengthPerRadian = std::hypot(definition.radiusFactor, pitch / Qel2PI);
  QelRequireAbove(lengthPerRadian, 0, "helix without radius or pitch",
                  QelInputErrorClass::kGeometry);
  definition.heightFactor = pitch / Qel2PI / lengthPerRadian;
  definition.angleFactor = 1 / lengthPerRadian;
  return CreateHelix(definition, lengthPerRadian * startAngle, lengthPerRadian * endAngle);
}

}  // namespace galvorn
