#pragma once

namespace galvorn {

class QelGeoFactory;
class QelMathVector;
class QelSoftwareConfiguration;
class QelSurface;
class QelSurParam;

/// The curvature of a support where a section leaves it: the normal curvature in the section's
/// direction and its derivative per unit length along the geodesic in that direction. The factory
/// (for the tolerance) and the surface are borrowed.
class QelFrFFSSupportCurvature {
 public:
  QelFrFFSSupportCurvature(const QelGeoFactory* factory,
                           const QelSoftwareConfiguration* configuration,
                           const QelSurface* surface);
  virtual ~QelFrFFSSupportCurvature() = default;

  /// The normal curvature along the tangential part of the unit direction, with the unit normal
  /// into `normal`. A platform error of the local analysis falls back to an iso curvature, u
  /// first.
  double EvalNormalCurvature(const QelSurParam& param, const QelMathVector& direction,
                             QelMathVector& normal) const;
  /// The derivative of the normal curvature along the geodesic leaving in that direction.
  double EvalNormalCurvatureDerivative(const QelSurParam& param,
                                       const QelMathVector& direction) const;
  /// The same from the parameter velocity (du, dv). 0 where the surface is singular, the velocity
  /// vanishes or the derivative is negligible.
  double NormalCurvatureDerivativeInParams(const QelSurParam& param, double du, double dv) const;

 private:
  const QelGeoFactory* _Factory;
  const QelSurface* _Surface;
};

}  // namespace galvorn
