#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// The shape of a curve at one parameter. The constructor evaluates it, on the parameter's arc.
class QelLocalAnalysis1D {
 public:
  QelLocalAnalysis1D(const QelCurve* curve, const QelCrvParam& param);
  QelLocalAnalysis1D(const QelSoftwareConfiguration* configuration, const QelCurve* curve,
                     const QelCrvParam& param);

  /// 0 on a line or at a null derivative.
  double GetCurvature() const;
  /// Whether the curvature is null there.
  bool IsLine() const;
  /// The unit vector towards the centre of curvature. It raises at a null curvature.
  QelMathDirection GetMainNormal() const;

  const QelMathVector& GetFirstDerivative() const { return _First; }
  const QelMathVector& GetSecondDerivative() const { return _Second; }
  const QelMathVector& GetThirdDerivative() const { return _Third; }

 private:
  QelMathVector _First;
  QelMathVector _Second;
  QelMathVector _Third;
};

/// The shape of a surface at one parameter. The constructor evaluates it.
class QelLocalAnalysis2D {
 public:
  QelLocalAnalysis2D(const QelSurface* surface, const QelSurParam& param);

  /// Finds du Su + dv Sv, the tangential part of the vector, and answers 0. At a singular point
  /// it answers 1 and leaves du and dv.
  int ProjectVector(const QelMathVector& vector, double& du, double& dv) const;
  /// The normal curvature II / I, positive when the surface bends towards Su x Sv. (0, 0) gives
  /// 0; any other direction raises at a singular point.
  double GetCurvatureAlongDirection(double du, double dv) const;

 private:
  QelMathVector _Su;
  QelMathVector _Sv;
  QelMathVector _Suu;
  QelMathVector _Suv;
  QelMathVector _Svv;
};

/// The unit normal of a surface, along Su x Sv, with its exact derivatives.
/// At a singular point an evaluation answers false and gives null vectors; it never raises.
class QelSurNormal {
 public:
  explicit QelSurNormal(const QelSurface* surface);
  QelSurNormal(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
               const QelSurface* surface);

  /// The surface is borrowed.
  void SetSurface(const QelSurface* surface);

  bool EvalUpToFirstDeriv(double u, double v, QelMathVector& n, QelMathVector& nu,
                          QelMathVector& nv) const;
  bool EvalUpToSecondDeriv(double u, double v, QelMathVector& n, QelMathVector& nu,
                           QelMathVector& nv, QelMathVector& nuu, QelMathVector& nuv,
                           QelMathVector& nvv) const;

 private:
  const QelSurface* _Surface;
};

/// Creates a normal evaluator, which the caller deletes.
QelSurNormal* QelCreateQelSurNormal(const QelGeoFactory* factory,
                                    const QelSoftwareConfiguration* configuration,
                                    const QelSurface* surface);

/// Turns tolerances in space into tolerances on (u, v).
class QelComputeUVTolerance {
 public:
  /// The tolerance over the smaller of |Su| and |Sv|, capped at the size of the domain.
  static double QelGetUVTolerance(const QelSoftwareConfiguration* configuration,
                                  const QelSurface* surface, const QelSurParam& param,
                                  double tolerance);
};

/// The tight box in (u, v) of a p-curve over some limits.
QelSurLimits QelExactUVBox(const QelPCurve* curve, const QelCrvLimits& limits);

}  // namespace galvorn
