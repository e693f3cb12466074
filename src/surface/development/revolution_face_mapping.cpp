/*
 * Gives mappings of faces of revolution their common base: the checked axis, a meridian curve, the
 * scale between angle parameter and radians, and the warps of the developed ordinate. The
 * constructor settles these in a fixed order, as later steps read what earlier ones set. A plane
 * across the axis is first replaced by an equivalent surface of revolution, and the plane
 * conversions translate points and derivatives between the two. The public evaluations forward to
 * Evaluate and Invert, which derived classes implement with the help of the remaining methods.
 */
#include "surface/development/revolution_face_mapping.h"

#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/periodicity.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

namespace {

[[noreturn]] void Refuse(const char* reason) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, reason);
}

// The reason given where the geometry is too degenerate to map and no more specific message is
// used.
constexpr const char* kNotMapped = "QelSurTo2DDevMapping";

// The part of the point's position perpendicular to the axis; its norm is the distance from the
// axis, 0 for a point on it.
QelMathVector Radial(const QelMathLine& axis, const QelMathPoint& point) {
  return point - axis.Project(point);
}

}  // namespace

QelSurTo2DDevMapping::QelSurTo2DDevMapping(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelSurface* surface, const double& /*unused*/,
                                           const QelSurLimits& limits,
                                           const QelMathPoint& referencePoint,
                                           const QelMathLine& revolutionAxis)
    : QelSurTo2DMapping(factory, surface, limits),
      _Configuration(configuration),
      _Tolerances(DevelopmentTolerances::Of(factory)) {
  if (!factory || !surface) QelVyrRaiseNull();
  _RevolAxis = revolutionAxis;
  _WorkingLimits = limits;
  _RefSurParam = limits.GetMiddle();
  const QelMathVector d = revolutionAxis.GetDirection();

  if (surface->IsATypeOf(QelPlaneType)) {
    // Replaces the working surface, its limits and the reference parameter, so it has to run
    // before CheckSurface and the meridian use them.
    CreateEquivalentSurface(referencePoint, d);
  } else {
    _WorkingSurface = surface;
  }
  CheckSurface(d);
  _RefSurfacePoint = _WorkingSurface->EvalPoint(_RefSurParam);

  // Holding the angle parameter constant leaves the meridian. The choice depends on _AngleOnU,
  // which CheckSurface has just set.
  _Meridian = _WorkingSurface->CreateIsoCurve(_AngleOnU ? QelIsoParameterU : QelIsoParameterV,
                                              _RefSurParam, factory);
  if (!_Meridian) Refuse("Due to degenerated Surface Input QelSurTo2DDevMapping");
  if (_AngleOnU) {
    QelCrvParam onMeridian;
    if (!_Meridian->GetParam(_RefSurfacePoint, onMeridian)) Refuse(kNotMapped);
    // Meridian parameter minus surface parameter, taken at the reference point and applied along
    // the whole curve. If v = 3 falls at curve parameter 10 the offset is 7, and v = 4 is then
    // read at 11.
    _MeridianParamOffset = onMeridian.GetParam() - _RefSurParam.GetV();
  }

  const QelMathVector b = Radial(_RevolAxis, referencePoint);
  const QelMathVector a = Radial(_RevolAxis, _RefSurfacePoint);
  const QelMathVector ba = b.Cross(a);
  // The norm and the dot product give an unsigned angle between 0 and pi, and the side of the axis
  // direction on which b x a points gives the sign. With d = (0, 0, 1), b = (1, 0, 0) and a = (0,
  // 1, 0) the result is +pi / 2.
  _ThetaOffset = std::atan2(ba.Norm(), a.Dot(b));
  if (!(ba.Dot(d) > 0)) _ThetaOffset = -_ThetaOffset;
  _RefRadius = b.Norm();
  const double r = a.Norm();

  QelMathVector du, dv;
  _WorkingSurface->EvalFirstDeriv(_RefSurParam, du, dv);
  // The speed of the surface point per unit of angle parameter. Divided by the distance r from the
  // axis it gives radians per unit: r = 20 and g = 1 make 0.05, so _AngleScale is 20 units per
  // radian, with the sign of _AngleSense.
  const double g = (_AngleOnU ? du : dv).Norm();
  const double small = _Tolerances.smallLength;
  // The three values end up as divisors here or in the evaluations, so a middle point on the axis,
  // a stationary angle parameter or a reference point on the axis is refused.
  if (small > r || small > g || small > _RefRadius) Refuse(kNotMapped);
  _InvRefRadius = 1 / _RefRadius;
  _AngleScale = r * _AngleSense / g;
  _InvAngleScale = 1 / _AngleScale;
  _RefAngleParam = _AngleOnU ? _RefSurParam.GetU() : _RefSurParam.GetV();
  SetStatus(kMappingValid);
}

QelSurTo2DDevMapping::~QelSurTo2DDevMapping() {
  if (QelGeoFactory* factory = GetFactory()) {
    // The meridian goes first, because for a plane it is an iso-curve of the equivalent surface
    // removed next.
    if (_Meridian) factory->Remove(_Meridian);
    if (_EquivalentSurface) factory->Remove(_EquivalentSurface);
  }
  _Meridian = nullptr;
  _EquivalentSurface = nullptr;
}

bool QelSurTo2DDevMapping::MappingEvalDeriv(double u, double v, double& x, double& y, double& dxdu,
                                            double& dxdv, double& dydu, double& dydv) {
  double out[4];
  const bool failed = Evaluate(u, v, true, x, y, out);
  // Evaluate fills out row by row: dx/du, dx/dv, dy/du, dy/dv. An implementation has to keep this
  // order.
  dxdu = out[0], dxdv = out[1], dydu = out[2], dydv = out[3];
  return failed;
}

bool QelSurTo2DDevMapping::MappingEval(double u, double v, double& x, double& y) {
  double out[4];
  return Evaluate(u, v, false, x, y, out);
}

bool QelSurTo2DDevMapping::MappingInvEvalDeriv(double x, double y, double& u, double& v,
                                               double& dudx, double& dudy, double& dvdx,
                                               double& dvdy) {
  double out[4];
  const bool outside = Invert(x, y, true, u, v, out);
  // Here the order is du/dx, du/dy, dv/dx, dv/dy.
  dudx = out[0], dudy = out[1], dvdx = out[2], dvdy = out[3];
  return outside;
}

bool QelSurTo2DDevMapping::MappingInvEval(double x, double y, double& u, double& v) {
  double out[4];
  return Invert(x, y, false, u, v, out);
}

// A plane across the axis stands for the surface that the half-line opposite the reference point
// sweeps about the axis, from h rho0 to 2 rho0 from the axis.
void QelSurTo2DDevMapping::CreateEquivalentSurface(const QelMathPoint& referencePoint,
                                                   const QelMathVector& d) {
  QelVyrOutput::GetOut() << "**************************** "
                            "QelSurTo2DDevMapping::CreationDUneSurfaceEquivalente<<<<<<<<<<<<<<<<<<"
                            "<<<<<<<<<<<<<<<<<<<<<"
                         << "\n";
  // The cast relies on the constructor, which calls this method just for a surface of plane type.
  const QelMathPlane& plane = static_cast<const QelPlane*>(GetSurface())->GetPlane();
  if (!plane.GetNormal().IsParallel(d)) {
    Refuse("Due to Planar Surface non orthogonal to Axis QelSurTo2DDevMapping");
  }
  PlaneFrame& f = _Frame;
  if (!plane.Intersect(_RevolAxis, f.uC, f.vC, QelGetDefaultTolerance().GetZeroRatio())) {
    Refuse(kNotMapped);
  }
  const QelMathPoint centre = plane.EvalPoint(f.uC, f.vC);
  const QelMathVector first = plane.GetFirstDirection(), second = plane.GetSecondDirection();
  double pu, pv;
  plane.Project(referencePoint, pu, pv);
  const double du = pu - f.uC, dv = pv - f.vC;
  // A reference point that projects onto the axis gives no direction for the half-line, and rho0
  // would be a null divisor.
  if (du * du + dv * dv < _Tolerances.squareLength) Refuse(kNotMapped);
  const double rho0 = std::sqrt(du * du + dv * dv);
  f.cosPhi = du / rho0;
  f.sinPhi = dv / rho0;
  const double h = QelHardTol(0.01);

  const QelGeoFactory* factory = GetFactory();
  // The negative factors put the line on the far side of the centre from the reference point. It
  // starts at h rho0 and not at the centre, where a surface of revolution degenerates to a point.
  QelLine* line = factory->CreateLine(plane.EvalPoint(f.uC - h * du, f.vC - h * dv),
                                      plane.EvalPoint(f.uC - 2 * du, f.vC - 2 * dv));
  if (!line) Refuse(kNotMapped);
  const double t1 = line->GetStartLimit().GetParam(), t2 = line->GetEndLimit().GetParam();
  if (t2 - t1 < _Tolerances.length) {
    factory->Remove(line);
    Refuse(kNotMapped);
  }
  const QelMathAxis frame(centre, first, second, first.Cross(second));
  _EquivalentSurface = factory->CreateRevolutionSurface(line, frame, 0, Qel2PI);
  factory->Remove(line);

  QelMathVector da, db;
  const QelSurParam middle((t1 + t2) / 2, 0);
  _EquivalentSurface->EvalFirstDeriv(middle, da, db);
  // Radius over speed: the units of angle parameter per radian on the equivalent surface, 1 if
  // that parameter is in radians.
  f.kappa = _EquivalentSurface->EvalPoint(middle).DistanceTo(centre) / db.Norm();
  f.invKappa = 1 / f.kappa;
  // The first three entries give x' and the last three y', in a plane frame centred on the axis
  // whose x' direction points to the reference point. That point therefore lands on (rho0, 0).
  const double rotation[6] = {f.cosPhi,  f.sinPhi, -(f.cosPhi * f.uC + f.sinPhi * f.vC),
                              -f.sinPhi, f.cosPhi, f.sinPhi * f.uC - f.cosPhi * f.vC};
  for (int i = 0; i < 6; ++i) f.rotation[i] = rotation[i];
  // Makes radius = alpha * a + beta equal h rho0 at t1 and 2 rho0 at t2. For h = 0.01, rho0 = 10,
  // t1 = 0 and t2 = 19.9, alpha is 1 and beta 0.1, so a = 0 gives radius 0.1 and a = 19.9 gives
  // 20.
  f.alpha = (2 - h) * rho0 / (t2 - t1);
  f.invAlpha = 1 / f.alpha;
  f.beta = 2 * rho0 - f.alpha * t2;

  _WorkingLimits = _EquivalentSurface->GetLimits();
  // The middle of the full turn is half a turn from the generating line, hence on the reference
  // point's side, and the seam lies opposite.
  _RefSurParam = _WorkingLimits.GetMiddle();
  _WorkingSurface = _EquivalentSurface;
}

// Finds which parameter is the angle and requires the surface's axis to coincide with the
// revolution axis. Axial surfaces turn with U; surfaces of revolution and their offsets turn with
// V, an offset taking the axis of its base.
void QelSurTo2DDevMapping::CheckSurface(const QelMathVector& d) {
  QelMathAxis axis;
  if (const auto* axial = QelCast<QelAxialSurface>(_WorkingSurface)) {
    axis = axial->GetAxis();
    _AngleOnU = true;
  } else if (const auto* revolution = QelCast<QelRevolutionSurface>(_WorkingSurface)) {
    axis = revolution->GetAxis();
    _AngleOnU = false;
  } else if (const auto* offset = QelCast<QelOffsetSurface>(_WorkingSurface);
             offset && QelCast<QelRevolutionSurface>(offset->GetOffsetBase())) {
    axis = static_cast<const QelRevolutionSurface*>(offset->GetOffsetBase())->GetAxis();
    _AngleOnU = false;
  } else {
    Refuse("Due to non Revolution Surface Input QelSurTo2DDevMapping");
  }
  // Parallel directions alone would admit a shifted axis, so the surface axis's origin must also
  // lie on the revolution axis within the length resolution.
  if (_RevolAxis.DistanceTo(axis.GetOrigin()) > _Tolerances.length ||
      !axis.GetThirdDirection().IsParallel(d)) {
    Refuse("Due to Revolution Surface with wrong axis Input QelSurTo2DDevMapping");
  }
  // +1 when a growing angle parameter turns positively about the revolution axis, -1 when it turns
  // the other way; _AngleScale carries this sign into the evaluations.
  _AngleSense = axis.GetFirstDirection().Cross(axis.GetSecondDirection()).Dot(d) > 0 ? 1 : -1;
}

// Turns a plane point into line parameter a and angle parameter b, and leaves its polar data in
// _Frame for PairsToPlane. Adding pi puts b = 0 on the generating line, opposite the reference
// point, which itself gets b = pi * kappa.
void QelSurTo2DDevMapping::PlaneToEquivalent(double u, double v, double& a, double& b) {
  PlaneFrame& f = _Frame;
  const double* m = f.rotation;
  f.lastX = m[0] * u + m[1] * v + m[2];
  f.lastY = m[3] * u + m[4] * v + m[5];
  f.lastR = std::hypot(f.lastX, f.lastY);
  b = (std::atan2(f.lastY, f.lastX) + QelPI) * f.kappa;
  a = (f.lastR - f.beta) * f.invAlpha;
}

// Chain rule from (a, b) to the plane's (u, v), at the point last given to PlaneToEquivalent. With
// phi = 0, alpha = kappa = 1 and the point at (2, 0), da/du is 1, db/dv is 1/2 and the two cross
// terms are 0.
void QelSurTo2DDevMapping::PairsToPlane(double& dxda, double& dxdb, double& dyda,
                                        double& dydb) const {
  const PlaneFrame& f = _Frame;
  // At the centre lastX and lastY are 0 as well, so the substitute 1 avoids a division by 0 and
  // the derivatives come out as 0.
  const double r = f.lastR > 0 ? f.lastR : 1;
  const double c = f.lastX / r, s = f.lastY / r;
  // dx'/du = cos phi, dx'/dv = sin phi, dy'/du = -sin phi, dy'/dv = cos phi
  const double dadu = (c * f.cosPhi - s * f.sinPhi) * f.invAlpha;
  const double dadv = (c * f.sinPhi + s * f.cosPhi) * f.invAlpha;
  const double dbdu = f.kappa * (-c * f.sinPhi - s * f.cosPhi) / r;
  const double dbdv = f.kappa * (c * f.cosPhi - s * f.sinPhi) / r;
  const double xu = dxda * dadu + dxdb * dbdu, xv = dxda * dadv + dxdb * dbdv;
  const double yu = dyda * dadu + dydb * dbdu, yv = dyda * dadv + dydb * dbdv;
  // Written back after the four sums are complete, since the arguments are also their inputs.
  dxda = xu, dxdb = xv, dyda = yu, dydb = yv;
}

// Inverse of PlaneToEquivalent. The minus signs place b = 0 opposite the reference point: with the
// centre at (0, 0), phi = 0, kappa = 1 and radius 10, b = 0 gives (-10, 0) and b = pi gives (10,
// 0).
void QelSurTo2DDevMapping::EquivalentToPlane(double a, double b, double& u, double& v) const {
  const PlaneFrame& f = _Frame;
  const double omega = b * f.invKappa;
  const double radius = f.alpha * a + f.beta;
  const double phiOmega = std::atan2(f.sinPhi, f.cosPhi) + omega;
  u = f.uC - radius * std::cos(phiOmega);
  v = f.vC - radius * std::sin(phiOmega);
}

void QelSurTo2DDevMapping::EquivalentToPlane(double a, double b, double& u, double& v, double& dudx,
                                             double& dudy, double& dvdx, double& dvdy) const {
  const PlaneFrame& f = _Frame;
  // a and b are copies, so they stay valid below even if the caller passed the same variables for
  // u and v.
  EquivalentToPlane(a, b, u, v);
  const double phiOmega = std::atan2(f.sinPhi, f.cosPhi) + b * f.invKappa;
  const double radius = f.alpha * a + f.beta;
  const double duda = -f.alpha * std::cos(phiOmega),
               dudb = radius * std::sin(phiOmega) * f.invKappa;
  const double dvda = -f.alpha * std::sin(phiOmega),
               dvdb = -radius * std::cos(phiOmega) * f.invKappa;
  // (dudx, dudy) hold da/dx, da/dy and (dvdx, dvdy) db/dx, db/dy on entry.
  const double dadx = dudx, dady = dudy, dbdx = dvdx, dbdy = dvdy;
  dudx = duda * dadx + dudb * dbdx;
  dudy = duda * dady + dudb * dbdy;
  dvdx = dvda * dadx + dvdb * dbdx;
  dvdy = dvda * dady + dvdb * dbdy;
}

// Only a face that spans half of its surface's own box is moved: its window [Fmin - S/4,
// Fmax + S/4] is then exactly one period.
void QelSurTo2DDevMapping::UnwrapAngle(double& u, double& v) const {
  const QelSurface* surface = GetSurface();
  const bool closed = _AngleOnU ? surface->IsClosedInU() : surface->IsClosedInV();
  if (!closed) return;
  const QelSurLimits& box = surface->GetMaxLimits();
  const QelSurLimits& face = GetLimits();
  const double low = _AngleOnU ? box.GetULow() : box.GetVLow();
  const double span = (_AngleOnU ? box.GetUHigh() : box.GetVHigh()) - low;
  const double faceLow = _AngleOnU ? face.GetULow() : face.GetVLow();
  const double faceHigh = _AngleOnU ? face.GetUHigh() : face.GetVHigh();
  // The tolerance grows with the span and, through the added 1, does not vanish for a small one.
  if (std::abs(span - 2 * (faceHigh - faceLow)) > (span + 1) * _Tolerances.relative) return;
  double& value = _AngleOnU ? u : v;
  value = QelVyrComputeAngleScaleSafe(QelGetDefaultTolerance(), value, low, span);
  // Example: for a box from 0 to 8 and a face from 0 to 4 the window is [-2, 6]. A value of 7
  // becomes -1, which is nearer to the face, and 5 stays. The shift is constant, so derivatives
  // need no correction.
  if (value < faceLow - span / 4) {
    value += span;
  } else if (value > faceHigh + span / 4) {
    value -= span;
  }
}

// Replaces y by y * (a - x) / (a - rho * x) and leaves x unchanged, so UndoRadiantness can use the
// same x. The denominator vanishes at x = a / rho; there the method raises, or continues with the
// length resolution as denominator, as the flag says.
void QelSurTo2DDevMapping::ApplyRadiantness(double x, double& y, double dxdu, double dxdv,
                                            double& dydu, double& dydv,
                                            bool raiseOnNullDenominator) const {
  const double a = _AngleScale, rho = _Radiantness;
  double denominator = a - rho * x;
  if (std::abs(denominator) < _Tolerances.length) {
    if (raiseOnNullDenominator) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Evaluation Parameter",
                           QelDescribeValue("at %.17g the denominator %g of the radiance is "
                                            "within %g of 0",
                                            x, denominator, _Tolerances.length));
    }
    denominator = _Tolerances.length;
  }
  const double f = (a - x) / denominator;
  // y times the derivative of f by x, so it must be computed before y is scaled. With a = 4, rho =
  // 0.5, x = 2 and y = 6, the denominator is 3, f is 2/3, y becomes 4 and g is -0.5 * 6 * 4 / 9 =
  // -4/3.
  const double g = (rho - 1) * y * a / (denominator * denominator);
  y *= f;
  dydu = f * dydu + g * dxdu;
  dydv = f * dydv + g * dxdv;
}

// The reciprocal scaling, whose denominator vanishes at x = a instead. For a = 4, rho = 0.5 and x
// = 2 it gives f = 3/2 and takes 4 back to 6. f and g are returned because UndoWarpOnDerivatives
// needs them later.
void QelSurTo2DDevMapping::UndoRadiantness(double x, double& y, double& f, double& g,
                                           bool raiseOnNullDenominator) const {
  const double a = _AngleScale, rho = _Radiantness;
  double denominator = a - x;
  if (std::abs(denominator) < _Tolerances.length) {
    if (raiseOnNullDenominator) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Evaluation Parameter",
                           QelDescribeValue("at %.17g the denominator %g of the radiance is "
                                            "within %g of 0",
                                            x, denominator, _Tolerances.length));
    }
    denominator = _Tolerances.length;
  }
  f = (a - rho * x) / denominator;
  // Uses y before the scaling, as the derivative of y * f(x) by x at constant y: 0.5 * 4 * 4 / 4 =
  // 4 in the same example.
  g = (1 - rho) * y * a / (denominator * denominator);
  y *= f;
}

void QelSurTo2DDevMapping::ApplyInclination(double x, double& y, double dxdu, double dxdv,
                                            double& dydu, double& dydv) const {
  // A shear: y gains a share of x, so its derivatives gain the same share of those of x.
  y += _Inclination * x;
  dydu += _Inclination * dxdu;
  dydv += _Inclination * dxdv;
}

// With Y = (y - I x) F(x) the unwarped ordinate: dY/dy = F and dY/dx = G - I F.
void QelSurTo2DDevMapping::UndoWarpOnDerivatives(double f, double g, double& dudx, double& dudy,
                                                 double& dvdx, double& dvdy) const {
  if (_RadiantnessOn) {
    // The x derivative needs the ordinate derivative before it is scaled by f, so the two
    // assignments cannot be exchanged.
    dudx += g * dudy, dudy *= f;
    dvdx += g * dvdy, dvdy *= f;
  }
  if (_InclinationOn) {
    // Runs after the radiantness step because dudy and dvdy must already carry the factor F here;
    // that yields the term - I F.
    dudx -= _Inclination * dudy;
    dvdx -= _Inclination * dvdy;
  }
}

}  // namespace galvorn
