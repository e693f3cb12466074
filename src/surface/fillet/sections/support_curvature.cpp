/*
 * Evaluates the normal curvature of a support surface in a given direction and how fast it changes
 * along the geodesic leaving that way. A 3D direction is first projected on the tangent plane or
 * turned into a parameter velocity, and the partial derivatives at the point then give the value.
 * The methods only read the two members, so each call stands alone. A null surface gives 0, and
 * the tolerances come from the factory or, without one, from the platform default.
 */
#include "surface/fillet/sections/support_curvature.h"

#include <cmath>

#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/surface/fillet/curvature_helpers.h"

namespace galvorn {
namespace {

const QelTolerance& ToleranceOf(const QelGeoFactory* factory) {
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

}  // namespace

QelFrFFSSupportCurvature::QelFrFFSSupportCurvature(const QelGeoFactory* factory,
                                                   const QelSoftwareConfiguration* /*config*/,
                                                   const QelSurface* surface)
    : _Factory(factory), _Surface(surface) {}

double QelFrFFSSupportCurvature::EvalNormalCurvature(const QelSurParam& param,
                                                     const QelMathVector& direction,
                                                     QelMathVector& normal) const {
  // A null surface leaves `normal` as the caller set it.
  if (!_Surface) return 0;
  _Surface->EvalNormal(param, normal);
  // For a unit n, (n x d) x n is d - (n.d)n. With n = (0, 0, 1) and d = (0.6, 0, 0.8) it is (0.6,
  // 0, 0), normalized to (1, 0, 0).
  const QelMathVector along = normal.Cross(direction).Cross(normal).Normalized();
  try {
    return EvalSurfaceCurvatureAlongDirection(_Surface, param, along);
  } catch (const QelError&) {
    const double squaredLength = ToleranceOf(_Factory).GetSquaredZeroRatio();
    QelSurEvalLocal local;
    _Surface->Eval(param, 2, local);
    // The fallback ignores the requested direction. An iso line whose first derivative vanishes is
    // passed over, as it has no usable tangent there.
    if (local.GetDu().SquareNorm() > squaredLength) return Curvature(local.GetDu(), local.GetDuu());
    if (local.GetDv().SquareNorm() > squaredLength) return Curvature(local.GetDv(), local.GetDvv());
    return 0;
  }
}

double QelFrFFSSupportCurvature::EvalNormalCurvatureDerivative(
    const QelSurParam& param, const QelMathVector& direction) const {
  if (!_Surface) return 0;
  double du = 0, dv = 0;
  QelLocalAnalysis2D(_Surface, param).ProjectVector(direction, du, dv);
  return NormalCurvatureDerivativeInParams(param, du, dv);
}

double QelFrFFSSupportCurvature::NormalCurvatureDerivativeInParams(const QelSurParam& param,
                                                                   double du, double dv) const {
  if (!_Surface) return 0;
  const double epsilon = ToleranceOf(_Factory).GetZeroRatio();
  QelSurEvalLocal local;
  try {
    _Surface->Eval(param, 3, local);
  } catch (const QelError&) {
    return 0;
  }
  const QelMathVector& su = local.GetDu();
  const QelMathVector& sv = local.GetDv();
  const QelMathVector cross = su.Cross(sv);
  // Keeps the later division away from zero: the determinant e g - f^2 in
  // GeodesicNormalCurvatureDerivative is the square of this norm.
  if (cross.Norm() < 1000 * epsilon) return 0;
  const QelMathVector n = cross.Normalized();
  if (std::fabs(du) < epsilon && std::fabs(dv) < epsilon) return 0;
  const double derivative = GeodesicNormalCurvatureDerivative(local, n, du, dv);
  return std::fabs(derivative) < epsilon ? 0 : derivative;
}

double GeodesicNormalCurvatureDerivative(const QelSurEvalLocal& local, const QelMathVector& n,
                                         double du, double dv) {
  const QelMathVector& su = local.GetDu();
  const QelMathVector& sv = local.GetDv();
  // The parameter acceleration of the geodesic: its acceleration has no tangential part.
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double l = n.Dot(local.GetDuu()), m = n.Dot(local.GetDuv()), nn = n.Dot(local.GetDvv());
  const QelMathVector second =
      du * du * local.GetDuu() + 2 * du * dv * local.GetDuv() + dv * dv * local.GetDvv();
  // Cramer's rule on e uu + f vv = a1 and f uu + g vv = a2. With e = 1, f = 0, g = 4, a1 = 2 and
  // a2 = 8, uu = 2 and vv = 2.
  const double a1 = -su.Dot(second), a2 = -sv.Dot(second);
  const double determinant = e * g - f * f;
  const double uu = (g * a1 - f * a2) / determinant;
  const double vv = (e * a2 - f * a1) / determinant;
  return n.Dot(local.GetDuuu()) * du * du * du + 3 * n.Dot(local.GetDuuv()) * du * du * dv +
         3 * n.Dot(local.GetDuvv()) * du * dv * dv + n.Dot(local.GetDvvv()) * dv * dv * dv +
         3 * (l * du * uu + m * (du * vv + dv * uu) + nn * dv * vv);
}

}  // namespace galvorn
