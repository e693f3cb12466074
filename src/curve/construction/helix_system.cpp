/*
 * Sets up the equations that tie a planar profile, turned about an axis lying in its plane, to a
 * height law, and measures distances between points of the solution. The constructor reduces the
 * axis to a 2D frame in the profile's plane, and the evaluation methods read that frame without
 * changing it. Unknowns arrive scaled: they are unscaled first, the equations are written in model
 * values, and residuals and derivatives are scaled last. There are three equations for four
 * unknowns, so the solutions generally form a curve rather than isolated points. The interpolation
 * class at the end supplies the squared distance in cylindrical coordinates.
 */
#include "galvorn/curve/construction/helix_system.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"

namespace galvorn {
namespace {

// The unknowns are, in this order, the radius r, the height z, the angle theta and the profile
// parameter w. Residuals, Jacobian columns and scales all rely on it.
constexpr int kUnknownCount = 4;

[[noreturn]] void RaiseAxis(const std::string& detail) {
  QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Axis", detail);
}

double Dot(const QelMathVector2D& a, const QelMathVector2D& b) {
  return a.GetX() * b.GetX() + a.GetY() * b.GetY();
}

}  // namespace

QelSystemHelix::QelSystemHelix(const QelMathPoint& origin, const QelMathVector& axisDirection,
                               const QelMathVector& radialDirection, const QelPCurve* profile,
                               const QelMathFunctionX* heightLaw,
                               const QelSoftwareConfiguration* /*configuration*/,
                               const QelTolerance& tolerance, const QelMathAttrList* attributes)
    : QelMathImplicitSystem(kUnknownCount, tolerance, attributes),
      _Profile(profile),
      _HeightLaw(heightLaw) {
  if (!profile) QelVyrRaiseNull();
  // The equations compare the profile's (u, v) directly with lengths along the axis and the
  // radius, which holds only on a plane.
  const auto* plane = dynamic_cast<const QelPlane*>(profile->GetSupport());
  if (!plane) throw QelFrFOpeInputError(QelFrFOpeInputError::NonPlanarSupportForbidden);
  _Plane = plane->GetPlane();

  // The axis lies in the plane.
  const QelMathPoint tip = origin + axisDirection;
  // Both ends of the axis vector are measured, because an axis parallel to the plane but shifted
  // off it would pass the direction checks below.
  const double offPlane = _Plane.DistanceTo(origin) + _Plane.DistanceTo(tip);
  if (offPlane > QelHardTol(1e-5)) {
    RaiseAxis(QelDescribeValue("the axis lies %g off the plane of the profile, above %g", offPlane,
                               QelHardTol(1e-5)));
  }

  double uO = 0, vO = 0, uQ = 0, vQ = 0;
  _Plane.Project(origin, uO, vO);
  _Plane.Project(tip, uQ, vQ);
  _Origin = QelMathVector2D(uO, vO);
  _Axial = QelMathVector2D(uQ - uO, vQ - vO);
  // The radial direction is the axial one turned by a quarter turn, so the two are orthogonal by
  // construction: axial (0, 1) gives radial (1, 0).
  _Radial = QelMathVector2D(_Axial.GetY(), -_Axial.GetX());

  // The plane carries B onto K and A onto I, isometrically.
  const QelMathVector first = _Plane.GetFirstDirection(), second = _Plane.GetSecondDirection();
  const QelMathVector e1 = axisDirection - (first * _Axial.GetX() + second * _Axial.GetY());
  // The caller's radial direction must match the derived one, sign included. With axial (0, 1), a
  // radial direction opposite to the plane's first one leaves a remainder of length 2 and is
  // refused.
  const QelMathVector e2 = radialDirection - (first * _Radial.GetX() + second * _Radial.GetY());
  if (e1.Norm() + e2.Norm() > QelHardTol(1e-10)) {
    RaiseAxis(
        QelDescribeValue("the axial and radial directions leave the plane of the profile by "
                         "%g, above %g",
                         e1.Norm() + e2.Norm(), QelHardTol(1e-10)));
  }
  const double radialNorm = std::sqrt(Dot(_Radial, _Radial));
  const double axialNorm = std::sqrt(Dot(_Axial, _Axial));
  // EvalR and EvalZ read coordinates as plain dot products, which is right only for unit
  // directions.
  if (std::abs(radialNorm - 1) > QelHardTol(1e-5) || std::abs(axialNorm - 1) > QelHardTol(1e-5)) {
    RaiseAxis(
        QelDescribeValue("the axial and radial directions are %.9g and %.9g long, not 1 "
                         "within %g",
                         axialNorm, radialNorm, QelHardTol(1e-5)));
  }
  _ProfileParam = QelCrvParam(0.0, profile->GetParamReference());
}

void QelSystemHelix::EvalProfile(double w, QelMathVector2D& point, QelMathVector2D* first) const {
  QelUVDerivatives values;
  // A copy is moved to w, so evaluation leaves the member untouched.
  QelCrvParam param = _ProfileParam;
  param.SetParam(w);
  _Profile->EvalUVDerivatives(param, first ? 1 : 0, values);
  point = values[0];
  if (first) *first = values[1];
}

void QelSystemHelix::Eval(const double* x, double* f) const {
  if (!f || !_Profile || !_HeightLaw) QelVyrRaiseNull();
  double unknowns[kUnknownCount];
  UnScaleX(x, unknowns);
  const double r = unknowns[0], z = unknowns[1], theta = unknowns[2], w = unknowns[3];
  QelMathVector2D point;
  EvalProfile(w, point, nullptr);
  // The first two residuals put the frame point (r, z) on the profile, the third puts z on the
  // height law. With origin (0, 0), radial (1, 0), axial (0, 1) and a profile point (5, 2), they
  // vanish for r = 5, z = 2 and a theta where the law gives 2.
  f[0] = _Origin.GetX() + r * _Radial.GetX() + z * _Axial.GetX() - point.GetX();
  f[1] = _Origin.GetY() + r * _Radial.GetY() + z * _Axial.GetY() - point.GetY();
  f[2] = z - _HeightLaw->Eval(theta);
  ScaleF(f);
}

// Rows are residuals and columns are unknowns. Both theta and the profile derivative must be
// unscaled, since scaling is applied once, at the end. This must stay in step with the residuals
// in Eval.
void QelSystemHelix::FillJacobian(double theta, const QelMathVector2D& profileDeriv,
                                  QelMathNxNFullMatrix& jacobian) const {
  jacobian.Reset();
  jacobian.SetCoef(0, 0, _Radial.GetX());
  jacobian.SetCoef(0, 1, _Axial.GetX());
  jacobian.SetCoef(0, 3, -profileDeriv.GetX());
  jacobian.SetCoef(1, 0, _Radial.GetY());
  jacobian.SetCoef(1, 1, _Axial.GetY());
  jacobian.SetCoef(1, 3, -profileDeriv.GetY());
  jacobian.SetCoef(2, 1, 1);
  // This is the sole entry in theta's column: where the law is flat, theta has no first-order
  // effect on the residuals.
  jacobian.SetCoef(2, 2, -_HeightLaw->EvalFirstDeriv(theta));
  ScaleJacobian(jacobian);
}

void QelSystemHelix::EvalJacobian(const double* x, QelMathNxNFullMatrix* jacobian) const {
  if (!jacobian || !_Profile || !_HeightLaw) QelVyrRaiseNull();
  double unknowns[kUnknownCount];
  UnScaleX(x, unknowns);
  QelMathVector2D point, first;
  EvalProfile(unknowns[3], point, &first);
  FillJacobian(unknowns[2], first, *jacobian);
}

void QelSystemHelix::Eval(const double* x, double* f, QelMathNxNFullMatrix* jacobian) const {
  Eval(x, f);
  if (jacobian) EvalJacobian(x, jacobian);
}

// Solves the first two equations for r at a given w, by projecting onto the radial direction. The
// result is signed: it is negative on the other side of the axis.
double QelSystemHelix::EvalR(double w) const {
  QelMathVector2D point;
  EvalProfile(w, point, nullptr);
  return Dot(_Radial,
             QelMathVector2D(point.GetX() - _Origin.GetX(), point.GetY() - _Origin.GetY()));
}

double QelSystemHelix::EvalZ(double w) const {
  QelMathVector2D point;
  EvalProfile(w, point, nullptr);
  return Dot(_Axial, QelMathVector2D(point.GetX() - _Origin.GetX(), point.GetY() - _Origin.GetY()));
}

// Bounds z over the profile's (u, v) box, not over the curve itself, so the interval can be wider
// than the heights reached. Since z is linear in u and v, its extremes lie at corners: axial (0.6,
// 0.8), origin (0, 0) and box [0, 1] x [0, 2] give 0 to 2.2.
void QelSystemHelix::GetZInterval(const QelCrvLimits& limits, double& zmin, double& zmax) const {
  const QelSurLimits box = _Profile->GetUVBox(limits);
  zmin = QelMathInfinite;
  zmax = -QelMathInfinite;
  for (const double u : {box.GetULow(), box.GetUHigh()}) {
    for (const double v : {box.GetVLow(), box.GetVHigh()}) {
      const double z = Dot(_Axial, QelMathVector2D(u - _Origin.GetX(), v - _Origin.GetY()));
      zmin = std::min(zmin, z);
      zmax = std::max(zmax, z);
    }
  }
}

void QelSystemHelix::ScaleXToHomogenousCoord(const double* in, double* out) const {
  for (int i = 0; i < kUnknownCount; ++i) out[i] = IsScaled() ? in[i] / GetXScale(i) : in[i];
}

// Handles three values, one per equation, where the unknowns have four.
void QelSystemHelix::UnScaleFFromHomogenousCoord(const double* in, double* out) const {
  for (int i = 0; i < kUnknownCount - 1; ++i) out[i] = IsScaled() ? GetFScale(i) * in[i] : in[i];
}

QelHelixCleverInterpol::QelHelixCleverInterpol(const QelSoftwareConfiguration* configuration,
                                               int unknownCount,
                                               const QelMathImplicitSystem* system,
                                               const QelMathIntervalND& box,
                                               double squaredTolerance, double unused,
                                               const QelTolerance& tolerance)
    : QelMathCleverInterpol(configuration, unknownCount, system, box, squaredTolerance, unused,
                            tolerance),
      _AngleScale(tolerance.GetScale()) {}

/// The angle is turned back from its scaled unknown: taken as it stands, a model at scale 1e-3
/// was traced a thousand times too coarsely around the axis and its helix left its surface by more
/// than the tolerance, and one at 1e3 a thousand times too finely.
double QelHelixCleverInterpol::SquareDistance(const double* a, const double* b) const {
  // The law of cosines, rearranged as dr^2 + 2 ra rb (1 - cos). Radii 3 and 4 a quarter turn apart
  // at equal height give 1 + 24 = 25, a distance of 5.
  const double dr = b[0] - a[0], dz = b[1] - a[1];
  return dr * dr + dz * dz + 2 * a[0] * b[0] * (1 - std::cos((b[2] - a[2]) / _AngleScale));
}

}  // namespace galvorn
