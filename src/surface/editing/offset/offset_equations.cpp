/*
 * Evaluates the offset of a surface along its unit normal by a bilinear distance law, and presents
 * each coordinate as a scalar function of (u, v). A call on an equation goes to the evaluator,
 * which looks in the cache of that kind of answer and, on a miss, computes the whole vector from
 * the surface's partials, the normal and the law. The equations built on one evaluator share its
 * caches, so asking x, y and z in turn at one (u, v) computes once. The surface, the law and the
 * evaluator are borrowed and must outlive their users.
 */
#include "surface/editing/offset/offset_equations.h"

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/kernels.h"

namespace galvorn {

QelFrFOffsetSurEvaluator::QelFrFOffsetSurEvaluator(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelSurface* surface, const double* law)
    : _Surface(surface), _Factory(factory), _Configuration(configuration), _Law(law) {
  // The law is kept as a pointer and its four doubles are read at each computation. Changing them
  // later does not clear the caches, so an answer already held would still follow the former law.
  if (!surface || !factory || !law) QelVyrRaiseNull();
  const QelMathFunctionXY* x = nullptr;
  const QelMathFunctionXY* y = nullptr;
  const QelMathFunctionXY* z = nullptr;
  surface->GetEquations(x, y, z);
  const QelSurParam middle = surface->GetLimits().GetMiddle();
  _Normal = std::make_unique<QelMathNormal>(x, y, z, middle.GetU(), middle.GetV(), &Tolerance(),
                                            configuration);
}

QelFrFOffsetSurEvaluator::~QelFrFOffsetSurEvaluator() = default;

const QelTolerance& QelFrFOffsetSurEvaluator::Tolerance() const {
  return _Factory && _Factory->GetTolerance() ? *_Factory->GetTolerance()
                                              : QelGetDefaultTolerance();
}

// The index i is not checked here: it must be 0, 1 or 2, which the equation's constructor ensures
// for its own calls.
double QelFrFOffsetSurEvaluator::EvalPoint(const double& u, const double& v, int i) {
  return Answer(kPoint, u, v)[i];
}
double QelFrFOffsetSurEvaluator::EvalFirstDerivU(const double& u, const double& v, int i) {
  return Answer(kDerivU, u, v)[i];
}
double QelFrFOffsetSurEvaluator::EvalFirstDerivV(const double& u, const double& v, int i) {
  return Answer(kDerivV, u, v)[i];
}
double QelFrFOffsetSurEvaluator::EvalSecondDerivUV(const double& u, const double& v, int i) {
  return Answer(kDerivUV, u, v)[i];
}

/// The cached answer when (u, v) is within the parameter resolution of the last one asked; each
/// cache is valid only once it holds an answer.
const QelMathVector& QelFrFOffsetSurEvaluator::Answer(Kind kind, double u, double v) {
  Cache& cache = _Caches[kind];
  const double resolution = Tolerance().GetZeroRatio();
  // A hit returns the value of the earlier parameters, not of those asked. The stored u and v stay
  // put on a hit, so small steps cannot drift away from the point computed.
  if (cache.valid && std::abs(u - cache.u) < resolution && std::abs(v - cache.v) < resolution) {
    return cache.value;
  }
  // Computed before u and v are stored, so that a computation that raises leaves the former answer
  // with its own parameters.
  cache.value = Compute(kind, u, v);
  cache.u = u;
  cache.v = v;
  cache.valid = true;
  return cache.value;
}

// The derivatives of N take the surface's one order further than theirs: N_u and N_v its second
// derivatives, N_uv its third. The normal comes from the partials evaluated here, so that an
// answer costs one evaluation of the surface, not one more per coordinate function.
QelMathVector QelFrFOffsetSurEvaluator::Compute(Kind kind, double u, double v) {
  if (!_Surface || !_Normal) QelVyrRaiseNull();
  ++_Evaluations;
  const double* a = _Law;
  // With the law {1, 2, 0, 3} at u = 2, v = 1: d = 1 + 4 + 0 + 6 = 11, du = 2 + 3 = 5, dv = 0 + 6
  // = 6 and duv = 3.
  const double d = a[0] + a[1] * u + a[2] * v + a[3] * u * v;
  const double du = a[1] + a[3] * v, dv = a[2] + a[3] * u, duv = a[3];
  // The point needs N alone, from the first derivatives: most answers asked are points.
  const int order = kind == kPoint ? 1 : kind == kDerivUV ? 3 : 2;
  QelMathVector s[QelPartialCount(3)];
  _Surface->EvalPartials(QelSurParam(u, v), order, s);
  QelMathSurfaceDerivatives derivatives;
  derivatives.su = s[QelPartialIndex(1, 0)];
  derivatives.sv = s[QelPartialIndex(0, 1)];
  QelMathVector n, nu, nv, nuu, nuv, nvv;
  if (kind == kPoint) {
    _Normal->EvalNormal(n, u, v, derivatives);
    return s[0] + n * d;
  }
  derivatives.suu = s[QelPartialIndex(2, 0)];
  derivatives.suv = s[QelPartialIndex(1, 1)];
  derivatives.svv = s[QelPartialIndex(0, 2)];
  if (kind != kDerivUV) {
    _Normal->EvalNormalAndDeriv(n, nu, nv, u, v, derivatives);
    return kind == kDerivU ? s[1] + n * du + nu * d : s[2] + n * dv + nv * d;
  }
  derivatives.suuu = s[QelPartialIndex(3, 0)];
  derivatives.suuv = s[QelPartialIndex(2, 1)];
  derivatives.suvv = s[QelPartialIndex(1, 2)];
  derivatives.svvv = s[QelPartialIndex(0, 3)];
  _Normal->EvalNormalDerivAndSecondDeriv(n, nu, nv, nuu, nuv, nvv, u, v, derivatives);
  // The product rule on d N taken along u then v: both cross terms pair the law's slope in one
  // direction with the normal's derivative in the other.
  return derivatives.suv + n * duv + nu * dv + nv * du + nuv * d;
}

QelFrFOffsetEquation::QelFrFOffsetEquation(QelFrFOffsetSurEvaluator* evaluator, unsigned coordinate,
                                           const QelTolerance& tolerance)
    : QelMathBasisFunctionXY(tolerance, 1, 1), _Evaluator(evaluator), _Coordinate(int(coordinate)) {
  // As the coordinate is unsigned, a negative argument wraps to a large value and is refused here
  // too.
  if (!evaluator || coordinate > 2) QelVyrRaiseNull();
}

// Const here, yet it may rewrite the evaluator's caches and count, so equations that share an
// evaluator must not be evaluated from several threads at once.
double QelFrFOffsetEquation::Eval(double u, double v) const {
  return _Evaluator->EvalPoint(u, v, _Coordinate);
}
double QelFrFOffsetEquation::EvalFirstDerivX(double u, double v) const {
  return _Evaluator->EvalFirstDerivU(u, v, _Coordinate);
}
double QelFrFOffsetEquation::EvalFirstDerivY(double u, double v) const {
  return _Evaluator->EvalFirstDerivV(u, v, _Coordinate);
}
double QelFrFOffsetEquation::EvalSecondDerivXY(double u, double v) const {
  return _Evaluator->EvalSecondDerivUV(u, v, _Coordinate);
}

}  // namespace galvorn
