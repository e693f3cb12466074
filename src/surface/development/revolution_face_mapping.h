#pragma once

#include "galvorn/platform/analysis/surface_to_plane_mapping.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/configuration.h"
#include "surface/development/development_tolerances.h"

namespace galvorn {

class QelCurve;

/// Refuses, with `QelFrFOpeInputError` 0x20008, a frame of a global mapping that is not finite:
/// the axis on the support or the axis of revolution.
inline void RequireFiniteFrames(const QelMathAxis& supportAxis, const QelMathLine& revolutionAxis) {
  QelRequireFinite(supportAxis.GetOrigin(), "support axis", QelInputErrorClass::kOperator);
  QelRequireFinite(supportAxis.GetFirstDirection(), "support axis", QelInputErrorClass::kOperator);
  QelRequireFinite(supportAxis.GetSecondDirection(), "support axis", QelInputErrorClass::kOperator);
  QelRequireFinite(supportAxis.GetThirdDirection(), "support axis", QelInputErrorClass::kOperator);
  QelRequireFinite(revolutionAxis.GetOrigin(), "revolution axis", QelInputErrorClass::kOperator);
  QelRequireFinite(revolutionAxis.GetDirection(), "revolution axis", QelInputErrorClass::kOperator);
}

/// The base of the local mappings of a face of revolution: (u, v) of the face to a plane.
///
/// The face lies on a surface of revolution about the given axis, or on a plane across it; a plane
/// is replaced by the surface swept by a half-line of it about the axis, so that both share one
/// algorithm. This base finds the angle parameter, the meridian through the middle of the face,
/// the angle from the global reference point's meridian plane to the face's, and the reference
/// radius. Angles are in radians; the surfaces' angle parameters are lengths, u = k angle.
class QelSurTo2DDevMapping : public QelSurTo2DMapping {
 public:
  /// Raises 0x20002 with the reason when the face cannot be mapped. `unused` is not read.
  QelSurTo2DDevMapping(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       QelSurface* surface, const double& unused, const QelSurLimits& limits,
                       const QelMathPoint& referencePoint, const QelMathLine& revolutionAxis);
  ~QelSurTo2DDevMapping() override;

  /// Fans the ordinates about x = A by the factor rho; only with the switch on.
  void SetRadiantness(double radiantness, bool on) {
    _Radiantness = radiantness;
    _RadiantnessOn = on;
  }
  /// Shears the ordinates by c x; only with the switch on.
  void SetInclination(double inclination, bool on) {
    _Inclination = inclination;
    _InclinationOn = on;
  }
  double GetAngleScale() const { return _AngleScale; }

  // The four answers of a face mapping, each one call of `Evaluate` or `Invert`.
  bool MappingEvalDeriv(double u, double v, double& x, double& y, double& dxdu, double& dxdv,
                        double& dydu, double& dydv) override;
  bool MappingEval(double u, double v, double& x, double& y) override;
  bool MappingInvEvalDeriv(double x, double y, double& u, double& v, double& dudx, double& dudy,
                           double& dvdx, double& dvdy) override;
  bool MappingInvEval(double x, double y, double& u, double& v) override;

 protected:
  /// The plane's point of the face's (u, v), with (dx/du, dx/dv, dy/du, dy/dv) in `out`, which a
  /// mapping may leave out without `derivatives`. True where the face could not be evaluated.
  virtual bool Evaluate(double u, double v, bool derivatives, double& x, double& y,
                        double out[4]) = 0;
  /// The face's (u, v) of the plane's (x, y), with (du/dx, du/dy, dv/dx, dv/dy) in `out`. True
  /// outside the face, or where the face could not be inverted.
  virtual bool Invert(double x, double y, bool derivatives, double& u, double& v,
                      double out[4]) = 0;

  /// The tolerance values of the factory.
  const DevelopmentTolerances& Tolerances() const { return _Tolerances; }
  QelSoftwareConfiguration* Configuration() const {
    return _Configuration.GetSoftwareConfiguration();
  }
  bool HasEquivalentSurface() const { return _EquivalentSurface != nullptr; }

  // Between the plane's parameters and those of its equivalent surface (a: along the half-line,
  // b: the angle).
  void PlaneToEquivalent(double u, double v, double& a, double& b);
  /// Carries derivative pairs by (a, b) to pairs by (u, v); uses the point of the last
  /// `PlaneToEquivalent`.
  void PairsToPlane(double& dxda, double& dxdb, double& dyda, double& dydb) const;
  void EquivalentToPlane(double a, double b, double& u, double& v) const;
  /// Also carries (du/dx, du/dy, dv/dx, dv/dy) from the equivalent surface to the plane.
  void EquivalentToPlane(double a, double b, double& u, double& v, double& dudx, double& dudy,
                         double& dvdx, double& dvdy) const;

  /// Brings an inverse's angle back into the face's range, on a face that spans half a turn.
  void UnwrapAngle(double& u, double& v) const;

  /// The fan of the ordinates: y (A - x) / (A - rho x), with its derivatives.
  void ApplyRadiantness(double x, double& y, double dxdu, double dxdv, double& dydu, double& dydv,
                        bool raiseOnNullDenominator) const;
  /// Its inverse on y, with F and G for the derivatives.
  void UndoRadiantness(double x, double& y, double& f, double& g,
                       bool raiseOnNullDenominator) const;
  void ApplyInclination(double x, double& y, double dxdu, double dxdv, double& dydu,
                        double& dydv) const;
  /// Carries an inverse's derivatives (du/dx, du/dy, dv/dx, dv/dy), taken against the unwarped
  /// ordinate, through the undone radiantness (its F and G) and the undone inclination.
  void UndoWarpOnDerivatives(double f, double g, double& dudx, double& dudy, double& dvdx,
                             double& dvdy) const;

  QelSurface* _WorkingSurface = nullptr;
  QelSurface* _EquivalentSurface = nullptr;
  bool _AngleOnU = true;
  QelMathPoint _RefSurfacePoint;
  QelMathLine _RevolAxis;
  QelSurLimits _WorkingLimits;
  double _ThetaOffset = 0;
  double _RefAngleParam = 0;
  double _RefRadius = 0;
  double _InvRefRadius = 0;
  double _AngleScale = 1;
  double _InvAngleScale = 1;
  double _AngleSense = 1;
  double _AbscissaSign = 1;
  QelCurve* _Meridian = nullptr;
  QelSurParam _RefSurParam;
  double _MeridianParamOffset = 0;
  double _Radiantness = 1.0;
  double _Inclination = 0.0;
  int _InclinationOn = 0;
  int _RadiantnessOn = 0;

 private:
  /// The frame of a planar face: the axis meets it at (uC, vC); the reference point lies in the
  /// direction phi from there; r(a) = alpha a + beta; the angle is b / kappa.
  struct PlaneFrame {
    double uC = 0, vC = 0, cosPhi = 1, sinPhi = 0;
    double rotation[6] = {1, 0, 0, 0, 1, 0};  // x' and y' as affine forms of (u, v)
    double alpha = 1, invAlpha = 1, beta = 0, kappa = 1, invKappa = 1;
    double lastX = 0, lastY = 0, lastR = 0;  // of the last conversion to the equivalent surface
  };

  void CreateEquivalentSurface(const QelMathPoint& referencePoint, const QelMathVector& d);
  void CheckSurface(const QelMathVector& d);

  PlaneFrame _Frame;
  QelFrFConfiguration _Configuration;
  DevelopmentTolerances _Tolerances;
};

}  // namespace galvorn
