/*
 * Evaluates curve and surface derivatives at a parameter and turns them into curvature, normals,
 * projections and parameter tolerances. The two local analyses evaluate once, in their
 * constructors, and their methods then work from the stored derivatives. QelSurNormal instead
 * evaluates its surface anew at each call and answers false where no normal exists. The
 * singularity test below is shared by the surface methods that need a normal.
 */
#include "galvorn/platform/analysis/local_analysis.h"

#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/numerics/function/normal.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn {
namespace {

using namespace analysis;

/// The test of `QelMathNormal`: |Su x Sv| <= 1e-12 max(|Su|, |Sv|)^2.
bool IsSingular(const QelMathVector& su, const QelMathVector& sv) {
  constexpr double kNullArea = 1e-12;
  // The negated comparison makes NaN count as singular, as it does two null vectors (0 > 0 is
  // false). The test weighs length as well as angle: perpendicular vectors of lengths 1 and 1e-13
  // span an area of 1e-13, below 1e-12, and are singular.
  return !(su.Cross(sv).Norm() > kNullArea * std::max(su.SquareNorm(), sv.SquareNorm()));
}

// Asks the surface for derivatives up to `order` and no further, so a caller must not read beyond
// the order it passed.
QelMathSurfaceDerivatives EvalDerivatives(const QelSurface& surface, const QelSurParam& param,
                                          int order) {
  QelSurEvalLocal local;
  surface.Eval(param, order, local);
  return {local.GetDu(),   local.GetDv(),   local.GetDuu(),  local.GetDuv(), local.GetDvv(),
          local.GetDuuu(), local.GetDuuv(), local.GetDuvv(), local.GetDvvv()};
}

const QelSurParam& RequireFiniteParam(const QelSurParam& param) {
  // One test covers both values: an infinity or NaN in either makes the sum non-finite, and
  // opposite infinities add up to NaN.
  RequireFinite(param.GetU() + param.GetV(), "parameter");
  return param;
}

}  // namespace

QelLocalAnalysis1D::QelLocalAnalysis1D(const QelCurve* curve, const QelCrvParam& param) {
  RequireFinite(param.GetParam(), "parameter");
  RequireInput(curve, "curve")
      ->Eval(param, QelCrvEvalCommand::EvalUpToThirdDerivative, nullptr, &_First, &_Second,
             &_Third);
}

QelLocalAnalysis1D::QelLocalAnalysis1D(const QelSoftwareConfiguration* /*configuration*/,
                                       const QelCurve* curve, const QelCrvParam& param)
    : QelLocalAnalysis1D(curve, param) {}

double QelLocalAnalysis1D::GetCurvature() const {
  return IsLine() ? 0 : Curvature(_First, _Second);
}

// Tells about this parameter alone: a bent curve also passes where its second derivative happens
// to be parallel to its first.
bool QelLocalAnalysis1D::IsLine() const { return _First.IsParallel(_Second); }

QelMathDirection QelLocalAnalysis1D::GetMainNormal() const {
  // A main normal has no direction without curvature, so this raises where GetCurvature answers 0.
  if (IsLine()) RaiseNoSolution("main normal");
  return MainNormal(_First, _Second);
}

QelLocalAnalysis2D::QelLocalAnalysis2D(const QelSurface* surface, const QelSurParam& param) {
  const QelMathSurfaceDerivatives s =
      EvalDerivatives(*RequireInput(surface, "surface"), RequireFiniteParam(param), 2);
  _Su = s.su;
  _Sv = s.sv;
  _Suu = s.suu;
  _Suv = s.suv;
  _Svv = s.svv;
}

// Solves vector = du Su + dv Sv + a part along the normal, which drops out. With Su = (2, 0, 0),
// Sv = (0, 1, 0) and vector (4, 3, 5), the normal is (0, 0, 2), so du = 8 / 4 = 2 and dv = 12 / 4
// = 3. Returns 1 at a singular point, with du and dv left untouched, and 0 otherwise.
int QelLocalAnalysis2D::ProjectVector(const QelMathVector& vector, double& du, double& dv) const {
  if (IsSingular(_Su, _Sv)) return 1;
  const QelMathVector normal = _Su.Cross(_Sv);
  du = vector.Cross(_Sv).Dot(normal) / normal.SquareNorm();
  dv = _Su.Cross(vector).Dot(normal) / normal.SquareNorm();
  return 0;
}

double QelLocalAnalysis2D::GetCurvatureAlongDirection(double du, double dv) const {
  const double size = RequireFinite(std::hypot(du, dv), "direction");
  // Tested before singularity, so a null direction gives 0 even at a singular point.
  if (size == 0) return 0;
  if (IsSingular(_Su, _Sv)) RaiseNoSolution("curvature at a singular point");
  // The final quotient does not depend on the length of (du, dv); a unit direction keeps the
  // squares in range.
  du /= size;
  dv /= size;
  const QelMathVector first = _Su * du + _Sv * dv;
  const QelMathVector second = _Suu * (du * du) + _Suv * (2 * du * dv) + _Svv * (dv * dv);
  // The sign follows Su x Sv. For a cylinder of radius 2 with Su = (0, 2, 0), Sv = (0, 0, 1) and
  // Suu = (-2, 0, 0), the direction (3, 0) becomes (1, 0) and gives -2 / 4 = -0.5.
  return second.Dot(_Su.Cross(_Sv).Normalized()) / first.SquareNorm();
}

QelSurNormal::QelSurNormal(const QelSurface* surface)
    : _Surface(RequireInput(surface, "surface")) {}

QelSurNormal::QelSurNormal(const QelGeoFactory* /*factory*/,
                           const QelSoftwareConfiguration* /*configuration*/,
                           const QelSurface* surface)
    : QelSurNormal(surface) {}

void QelSurNormal::SetSurface(const QelSurface* surface) {
  _Surface = RequireInput(surface, "surface");
}

bool QelSurNormal::EvalUpToFirstDeriv(double u, double v, QelMathVector& n, QelMathVector& nu,
                                      QelMathVector& nv) const {
  // Cleared first, so that a refused parameter or a singular point leaves null vectors rather than
  // the caller's old values.
  n = nu = nv = {};
  if (!std::isfinite(u + v)) return false;
  // Second derivatives are needed for the first derivatives of the normal, since those
  // differentiate Su x Sv.
  const QelMathSurfaceDerivatives s = EvalDerivatives(*_Surface, _Surface->CreateParam(u, v), 2);
  return !IsSingular(s.su, s.sv) && QelMathNormal().EvalNormalAndDeriv(n, nu, nv, u, v, s);
}

bool QelSurNormal::EvalUpToSecondDeriv(double u, double v, QelMathVector& n, QelMathVector& nu,
                                       QelMathVector& nv, QelMathVector& nuu, QelMathVector& nuv,
                                       QelMathVector& nvv) const {
  n = nu = nv = nuu = nuv = nvv = {};
  if (!std::isfinite(u + v)) return false;
  // One order more than above: the second derivatives of Su x Sv contain third derivatives of the
  // surface.
  const QelMathSurfaceDerivatives s = EvalDerivatives(*_Surface, _Surface->CreateParam(u, v), 3);
  return !IsSingular(s.su, s.sv) &&
         QelMathNormal().EvalNormalDerivAndSecondDeriv(n, nu, nv, nuu, nuv, nvv, u, v, s);
}

QelSurNormal* QelCreateQelSurNormal(const QelGeoFactory* factory,
                                    const QelSoftwareConfiguration* configuration,
                                    const QelSurface* surface) {
  // The caller owns the object returned.
  return new QelSurNormal(factory, configuration, surface);
}

double QelComputeUVTolerance::QelGetUVTolerance(const QelSoftwareConfiguration* /*configuration*/,
                                                const QelSurface* surface, const QelSurParam& param,
                                                double tolerance) {
  const QelMathSurfaceDerivatives s =
      EvalDerivatives(*RequireInput(surface, "surface"), RequireFiniteParam(param), 1);
  const UVBox domain = BoxOf(surface->GetLimits());
  const double size = std::max(domain.u.GetLength(), domain.v.GetLength());
  const double speed = std::min(s.su.Norm(), s.sv.Norm());
  // The comparison multiplies, so a null speed needs no division and yields the whole domain size.
  // With a 10 by 4 domain, speeds 2 and 5 and a tolerance of 0.01, 0.01 < 10 * 2 holds and the
  // answer is 0.01 / 2 = 0.005. The slower direction decides, and the result never exceeds the
  // longer side.
  return RequireTolerance(tolerance) < size * speed ? tolerance / speed : size;
}

QelSurLimits QelExactUVBox(const QelPCurve* curve, const QelCrvLimits& limits) {
  return RequireInput(curve, "p-curve")->GetUVBox(limits);
}

}  // namespace galvorn
