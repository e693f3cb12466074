/*
 * Gives a curve its derivatives by finite differences of EvalPoint, for curves that supply no
 * formula of their own. Both derivative methods go through Difference, which takes the limits set
 * by SetLimits into account.
 */
#include "galvorn/platform/numerics/function/curve_function.h"

#include <cmath>

#include "platform/numerics/function/compound.h"
#include "platform/numerics/function/stencil.h"

namespace galvorn {

const char* QelMathCurveFunction::IsA() const { return QelVyrVirtual::IsA(); }

bool QelMathCurveFunction::IsOption(int mask) const { return numerics::IsUpToOrder(mask, 0); }

void QelMathCurveFunction::EvalFirstDeriv(double t, QelMathVector& derivative) const {
  derivative = Difference(t, 1);
}

void QelMathCurveFunction::EvalSecondDeriv(double t, QelMathVector& derivative) const {
  derivative = Difference(t, 2);
}

void QelMathCurveFunction::SetLimits(double start, double end) {
  _Start = start;
  _End = end;
}

void QelMathCurveFunction::GetLimits(double& start, double& end) const {
  start = _Start;
  end = _End;
}

QelMathVector QelMathCurveFunction::Difference(double t, int order) const {
  const double step = (order == 1 ? QelMathh1 : QelMathh2) * _Scale;
  // Limits count only when start lies below end and t is within one step of that range. Otherwise
  // the stencil is unbounded, so a parameter well outside is still differentiated around itself.
  const bool isLimited = _Start < _End && t > _Start - step && t < _End + step;
  const numerics::Stencil stencil = numerics::MakeStencil(
      order, t, step, isLimited ? _Start : -HUGE_VAL, isLimited ? _End : HUGE_VAL);
  QelMathVector sum;
  for (int i = 0; i < stencil.count; ++i) {
    QelMathPoint point;
    EvalPoint(stencil.at[i], point);
    // Each sampled point is treated as a vector, so that the weighted points can be added up.
    sum += stencil.weights[i] * QelMathVector(point);
  }
  return sum;
}

}  // namespace galvorn
