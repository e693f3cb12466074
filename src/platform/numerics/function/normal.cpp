/*
 * Computes the unit normal of a surface given by three coordinate functions of (u, v), with its
 * first and second derivatives, and the Gaussian curvature. The public evaluations collect surface
 * derivatives, pass them to EvalJet and copy out its result. A normal derivative of some order
 * needs surface derivatives of one order more. Where Su x Sv vanishes, a normal can still be found
 * if a domain centre was set, by looking a short way towards it. The coordinate functions are held
 * by pointer and must outlive the objects that use them.
 */
#include "galvorn/platform/numerics/function/normal.h"

#include <algorithm>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/numerics/function/function_xy.h"

namespace galvorn {

/// The unit normal with its derivatives.
struct QelMathNormal::Jet {
  QelMathVector n{1.0, 0.0, 0.0};
  QelMathVector nu, nv;
  QelMathVector nuu, nuv, nvv;
  // Stays false at a degenerate point; n then keeps its default direction, which says nothing
  // about the surface.
  bool isValid = false;

  /// Differentiates W / |W|, where W = Su x Sv, up to that order.
  Jet(const QelMathSurfaceDerivatives& s, int order);
};

namespace {

constexpr double kDegenerateRatio = 1e-12;
// The limit at a degenerate point is trusted when it is this close to a normal next to it.
constexpr double kLeastLimitCosine = 0.99;

// Compares |Su x Sv| with the larger squared length, so scaling the whole surface does not change
// the answer. With perpendicular derivatives of lengths 1 and 1e-13, the product 1e-13 is below
// 1e-12 and the point is degenerate. The negated comparison also catches two null derivatives and
// a product that is not a number.
bool IsDegenerate(const QelMathSurfaceDerivatives& s) {
  const double size = std::max(s.su.SquareNorm(), s.sv.SquareNorm());
  return !(s.su.Cross(s.sv).Norm() > kDegenerateRatio * size);
}

// The product rule on W = Su x Sv, which needs the second derivatives of the surface.
QelMathVector CrossDerivU(const QelMathSurfaceDerivatives& s) {
  return s.suu.Cross(s.sv) + s.su.Cross(s.suv);
}

QelMathVector CrossDerivV(const QelMathSurfaceDerivatives& s) {
  return s.suv.Cross(s.sv) + s.su.Cross(s.svv);
}

class GaussianCurvature final : public QelMathBasisFunctionXY {
 public:
  GaussianCurvature(const QelMathNormal& surface, const QelTolerance& tolerance)
      : QelMathBasisFunctionXY(tolerance), _Surface(surface) {}

  QelMathFunctionXY* Duplicate() const override { return new GaussianCurvature(*this); }

  using QelMathFunctionXY::Eval;
  // K = (L N - M^2) / (E G - F^2)
  double Eval(double u, double v) const override {
    const QelMathSurfaceDerivatives s = _Surface.EvalSurfaceDerivatives(u, v, 2);
    // Curvature is undefined without a normal; 0 is returned instead of dividing by a vanishing
    // area, so callers cannot tell this from a flat point.
    if (IsDegenerate(s)) return 0.0;
    QelMathVector n = s.su.Cross(s.sv);
    // Normalize returns the former length, and its square is E G - F^2. On a sphere of radius 2 at
    // the equator, the area is 4 and both n.Suu and n.Svv have size 2 with equal sign, so K = 4 /
    // 16 = 1/4.
    const double area = n.Normalize();
    return (n.Dot(s.suu) * n.Dot(s.svv) - n.Dot(s.suv) * n.Dot(s.suv)) / (area * area);
  }

 private:
  QelMathNormal _Surface;
};

}  // namespace

// Leaves early once the wanted order is reached, so higher derivatives keep their initial values.
// `s` must hold derivatives up to order + 1.
QelMathNormal::Jet::Jet(const QelMathSurfaceDerivatives& s, int order) {
  if (IsDegenerate(s)) return;
  isValid = true;
  n = s.su.Cross(s.sv);
  const double length = n.Normalize();
  if (order < 1) return;

  const QelMathVector wu = CrossDerivU(s);
  const QelMathVector wv = CrossDerivV(s);
  // Removes the part of Wu along n, since a unit vector changes only at right angles to itself.
  // With W = (0, 0, 2) and Wu = (1, 0, 4), nu is (0.5, 0, 0).
  nu = (wu - n.Dot(wu) * n) / length;
  nv = (wv - n.Dot(wv) * n) / length;
  if (order < 2) return;

  // From W = |W| N: Wab = |W|ab N + |W|a Nb + |W|b Na + |W| Nab, with |W|a = N . Wa.
  const auto second = [&](const QelMathVector& wab, const QelMathVector& wa,
                          const QelMathVector& wb, const QelMathVector& na,
                          const QelMathVector& nb) {
    // The bracket is |W|ab, found by differentiating N . Wa once more: Nb . Wa + N . Wab.
    return (wab - (nb.Dot(wa) + n.Dot(wab)) * n - n.Dot(wa) * nb - n.Dot(wb) * na) / length;
  };
  nuu = second(s.suuu.Cross(s.sv) + 2.0 * s.suu.Cross(s.suv) + s.su.Cross(s.suuv), wu, wu, nu, nu);
  // Only three terms are needed, because the fourth, Suv x Suv, is null.
  nuv = second(s.suuv.Cross(s.sv) + s.suu.Cross(s.svv) + s.su.Cross(s.suvv), wu, wv, nu, nv);
  nvv = second(s.suvv.Cross(s.sv) + 2.0 * s.suv.Cross(s.svv) + s.su.Cross(s.svvv), wv, wv, nv, nv);
}

// Sets no coordinate functions; SetEquations has to supply them before the first evaluation.
QelMathNormal::QelMathNormal(const QelTolerance& /*tolerance*/,
                             const QelSoftwareConfiguration* /*configuration*/) {}

QelMathNormal::QelMathNormal(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                             const QelMathFunctionXY* z, const QelTolerance* /*tolerance*/,
                             const QelSoftwareConfiguration* /*configuration*/)
    : _Equations{x, y, z} {}

QelMathNormal::QelMathNormal(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                             const QelMathFunctionXY* z, double centerU, double centerV,
                             const QelTolerance* /*tolerance*/,
                             const QelSoftwareConfiguration* /*configuration*/)
    : _Equations{x, y, z}, _CenterU(centerU), _CenterV(centerV), _HasCenter(true) {}

void QelMathNormal::SetEquations(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                                 const QelMathFunctionXY* z) {
  _Equations[0] = x;
  _Equations[1] = y;
  _Equations[2] = z;
}

// The centre matters only at degenerate points, where it gives the direction in which a limit is
// sought.
void QelMathNormal::SetDomainCenter(double u, double v) {
  _CenterU = u;
  _CenterV = v;
  _HasCenter = true;
}

// First derivatives are evaluated even for order 0. Second ones are requested from order 2 and
// third ones from order 3; below that, the caller must not rely on those fields.
QelMathSurfaceDerivatives QelMathNormal::EvalSurfaceDerivatives(double u, double v,
                                                                int order) const {
  const int mask = kEvalValue | kEvalFirstDeriv | (order >= 2 ? kEvalSecondDeriv : 0);
  QelMathSurfaceDerivatives s;
  for (int i = 0; i < 3; ++i) {
    const QelMathFunctionXY* f = _Equations[i];
    if (!f) QelVyrRaiseNull();
    // Only receives the coordinate itself, which is not part of the result.
    double value = 0.0;
    f->Eval(u, v, mask, &value, &s.su[i], &s.sv[i], &s.suu[i], &s.suv[i], &s.svv[i]);
    if (order < 3) continue;
    s.suuu[i] = f->EvalThirdDerivXXX(u, v);
    s.suuv[i] = f->EvalThirdDerivXXY(u, v);
    s.suvv[i] = f->EvalThirdDerivXYY(u, v);
    s.svvv[i] = f->EvalThirdDerivYYY(u, v);
  }
  return s;
}

// `surface` must hold the derivatives at this same (u, v) up to order + 1. For order 0 that
// excludes the second derivatives needed for the limit, so they are evaluated afresh, but only at
// a degenerate point.
QelMathNormal::Jet QelMathNormal::EvalJet(double u, double v, int order,
                                          const QelMathSurfaceDerivatives& surface) const {
  Jet jet(surface, order);
  if (jet.isValid || !_HasCenter) return jet;

  const double du = _CenterU - u;
  const double dv = _CenterV - v;
  // Takes the whole jet at a point the fraction QelMathh2 of the way to the centre. The
  // derivatives of the normal remain those of this neighbour; only n may be replaced by the limit
  // below.
  jet = Jet(EvalSurfaceDerivatives(u + QelMathh2 * du, v + QelMathh2 * dv, order + 1), order);
  if (!jet.isValid) return jet;

  // Su x Sv is null here, so its derivative towards the centre is the limit, unless null too.
  const QelMathSurfaceDerivatives s = order >= 1 ? surface : EvalSurfaceDerivatives(u, v, 2);
  QelMathVector limit = du * CrossDerivU(s) + dv * CrossDerivV(s);
  limit.NormalizeOrZero();
  // A null limit has a dot product of 0 and fails the test, as does one pointing the opposite way;
  // the neighbour's normal then stays.
  if (limit.Dot(jet.n) > kLeastLimitCosine) jet.n = limit;
  return jet;
}

// Writes n even on failure, so the return value has to be checked before n is used.
bool QelMathNormal::EvalNormal(QelMathVector& n, double u, double v) const {
  const Jet jet = EvalJet(u, v, 0, EvalSurfaceDerivatives(u, v, 1));
  n = jet.n;
  return jet.isValid;
}

bool QelMathNormal::EvalNormal(QelMathVector& n, double u, double v,
                               const QelMathSurfaceDerivatives& surface) const {
  const Jet jet = EvalJet(u, v, 0, surface);
  n = jet.n;
  return jet.isValid;
}

bool QelMathNormal::EvalNormalAndDeriv(QelMathVector& n, QelMathVector& nu, QelMathVector& nv,
                                       double u, double v) const {
  return EvalNormalAndDeriv(n, nu, nv, u, v, EvalSurfaceDerivatives(u, v, 2));
}

bool QelMathNormal::EvalNormalAndDeriv(QelMathVector& n, QelMathVector& nu, QelMathVector& nv,
                                       QelMathVector& nuu, QelMathVector& nuv, QelMathVector& nvv,
                                       double u, double v) const {
  return EvalNormalDerivAndSecondDeriv(n, nu, nv, nuu, nuv, nvv, u, v,
                                       EvalSurfaceDerivatives(u, v, 3));
}

// Expects second derivatives in `surface`, since nu and nv are built from them. All three outputs
// are overwritten even when the result is false.
bool QelMathNormal::EvalNormalAndDeriv(QelMathVector& n, QelMathVector& nu, QelMathVector& nv,
                                       double u, double v,
                                       const QelMathSurfaceDerivatives& surface) const {
  const Jet jet = EvalJet(u, v, 1, surface);
  n = jet.n;
  nu = jet.nu;
  nv = jet.nv;
  return jet.isValid;
}

// Expects third derivatives in `surface`, as the second derivatives of the normal use them.
bool QelMathNormal::EvalNormalDerivAndSecondDeriv(QelMathVector& n, QelMathVector& nu,
                                                  QelMathVector& nv, QelMathVector& nuu,
                                                  QelMathVector& nuv, QelMathVector& nvv, double u,
                                                  double v,
                                                  const QelMathSurfaceDerivatives& surface) const {
  const Jet jet = EvalJet(u, v, 2, surface);
  n = jet.n;
  nu = jet.nu;
  nv = jet.nv;
  nuu = jet.nuu;
  nuv = jet.nuv;
  nvv = jet.nvv;
  return jet.isValid;
}

// The caller owns the new function, or gets null if a coordinate function is missing. The
// tolerance must outlive the result, because the base class keeps its address.
QelMathFunctionXY* CreateSurfaceCurvatureFunction(const QelMathFunctionXY* x,
                                                  const QelMathFunctionXY* y,
                                                  const QelMathFunctionXY* z,
                                                  const QelTolerance& tolerance) {
  return x && y && z ? new GaussianCurvature(QelMathNormal(x, y, z), tolerance) : nullptr;
}

}  // namespace galvorn
