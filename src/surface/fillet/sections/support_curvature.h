#pragma once

namespace galvorn {

class QelGeoFactory;
class QelMathVector;
class QelSoftwareConfiguration;
class QelSurface;
class QelSurEvalLocal;
class QelSurParam;

/// The derivative per unit length of the normal curvature, by the unit `normal`, along the
/// geodesic that leaves with the parameter velocity (du, dv) of a unit tangent, from the partial
/// derivatives to the third order in `local`: with the geodesic's parameter acceleration (uu, vv),
/// whose point acceleration has no tangential part, the normal's share of
/// du^3 Suuu + 3 du^2 dv Suuv + 3 du dv^2 Suvv + dv^3 Svvv + 3 (du uu Suu + (du vv + dv uu) Suv
/// + dv vv Svv), the third derivative of the height over the tangent plane along the direction.
double GeodesicNormalCurvatureDerivative(const QelSurEvalLocal& local, const QelMathVector& normal,
                                         double du, double dv);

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
