#pragma once

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/numerics/solver/implicit_interpolation.h"

namespace galvorn {

class QelMathFunctionX;
class QelPCurve;

/// The implicit system of a helix on the surface of revolution of a planar profile.
///
/// The unknowns are x = (r, z, theta, w): radius and height in the profile's plane, angle about the
/// axis and parameter of the profile. The three equations put the point O2 + r A + z B of the
/// plane's parameters on the profile, P(w), and its height on the law: z = F(theta). O2 is the axis
/// origin in (u, v), B the axis direction and A = (B.v, -B.u) the radial direction, so the plane's
/// parametrisation must carry B onto the axis direction K and A onto the radial direction I.
/// The profile and the law are borrowed.
class QelSystemHelix : public QelMathImplicitSystem {
  QEL_DECLARE_CLASS(QelSystemHelix, QelMathImplicitSystem);

 public:
  /// Raises `QelFrFOpeInputError` 0x2000b for a profile off a plane, and 0x20008 "Axis" for an axis
  /// out of its plane or directions that the plane does not carry isometrically.
  QelSystemHelix(const QelMathPoint& origin, const QelMathVector& axisDirection,
                 const QelMathVector& radialDirection, const QelPCurve* profile,
                 const QelMathFunctionX* heightLaw, const QelSoftwareConfiguration* configuration,
                 const QelTolerance& tolerance, const QelMathAttrList* attributes);

  /// f1, f2: the point on the profile in (u, v); f3 = z - F(theta).
  void Eval(const double* x, double* f) const override;
  void Eval(const double* x, double* f, QelMathNxNFullMatrix* jacobian) const override;
  void EvalJacobian(const double* x, QelMathNxNFullMatrix* jacobian) const override;

  /// The radius and the height of the profile point at w.
  double EvalR(double w) const;
  double EvalZ(double w) const;
  /// The least and greatest heights of the profile's box of (u, v) over the limits.
  void GetZInterval(const QelCrvLimits& limits, double& zmin, double& zmax) const;

  /// True unknowns to the scaled ones, and scaled residuals to true ones; copies without scaling.
  void ScaleXToHomogenousCoord(const double* in, double* out) const;
  void UnScaleFFromHomogenousCoord(const double* in, double* out) const;

 private:
  /// The profile point and its first derivative at w, in (u, v).
  void EvalProfile(double w, QelMathVector2D& point, QelMathVector2D* first) const;
  void FillJacobian(double theta, const QelMathVector2D& profileDeriv,
                    QelMathNxNFullMatrix& jacobian) const;

  QelMathPlane _Plane;
  QelMathVector2D _Origin;  // O2
  QelMathVector2D _Radial;  // A
  QelMathVector2D _Axial;   // B
  const QelPCurve* _Profile;
  QelCrvParam _ProfileParam;
  const QelMathFunctionX* _HeightLaw;
};

/// The tracer of helix branches, which measures the distance of two points in space from their
/// cylindrical coordinates (r, z, theta); the profile parameter does not count. The angle unknown
/// is the angle times the model scale s of the tolerance, as the helix operator solves for it.
class QelHelixCleverInterpol : public QelMathCleverInterpol {
 public:
  QelHelixCleverInterpol(const QelSoftwareConfiguration* configuration, int unknownCount,
                         const QelMathImplicitSystem* system, const QelMathIntervalND& box,
                         double squaredTolerance, double unused, const QelTolerance& tolerance);

  /// (r2 - r1)^2 + (z2 - z1)^2 + 2 r1 r2 (1 - cos((theta2 - theta1) / s)).
  double SquareDistance(const double* a, const double* b) const override;

 private:
  double _AngleScale;
};

}  // namespace galvorn
