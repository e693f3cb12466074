/*
 * Evaluates a curve blended from two others at the same parameter, C(t) = A(t) + (B(t) - A(t))
 * f(t): a law value of 0 gives the first curve, 1 the second, and the derivatives follow by the
 * product rule.
 */
#include "galvorn/surface/editing/scale_curve.h"

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/numerics/function/function_general.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

QelScaleCurve::QelScaleCurve(const QelCurve* first, const QelCurve* second,
                             const QelMathFunctionX* law)
    : _First(first), _Second(second), _Law(law) {
  // The range is the first curve's alone, so the second curve and the law must be defined over it.
  const QelCrvLimits limits = first->GetLimits();
  SetLimits(limits.GetLowValue(), limits.GetHighValue());
}

// True when no bit lies outside the three evaluations; an empty mask passes too.
bool QelScaleCurve::IsOption(int mask) const {
  return (mask & ~(kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv)) == 0;
}

void QelScaleCurve::EvalPoint(double t, QelMathPoint& point) const {
  const QelMathPoint a = _First->EvalPoint(QelCrvParam(t));
  const QelMathPoint b = _Second->EvalPoint(QelCrvParam(t));
  point = a + (b - a) * _Law->Eval(t);
}

void QelScaleCurve::EvalFirstDeriv(double t, QelMathVector& derivative) const {
  QelCrvDerivatives a{}, b{};
  _First->EvalDerivatives(QelCrvParam(t), 1, a);
  _Second->EvalDerivatives(QelCrvParam(t), 1, b);
  derivative = a[1] + (b[1] - a[1]) * _Law->Eval(t) + (b[0] - a[0]) * _Law->EvalFirstDeriv(t);
}

void QelScaleCurve::EvalSecondDeriv(double t, QelMathVector& derivative) const {
  QelCrvDerivatives a{}, b{};
  _First->EvalDerivatives(QelCrvParam(t), 2, a);
  _Second->EvalDerivatives(QelCrvParam(t), 2, b);
  // The factor 2 comes from differentiating the product (B - A) f twice.
  derivative = a[2] + (b[2] - a[2]) * _Law->Eval(t) +
               (b[1] - a[1]) * (2 * _Law->EvalFirstDeriv(t)) +
               (b[0] - a[0]) * _Law->EvalSecondDeriv(t);
}

}  // namespace galvorn
