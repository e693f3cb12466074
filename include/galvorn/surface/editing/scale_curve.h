#pragma once

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/numerics/function/curve_function.h"

namespace galvorn {

class QelMathFunctionX;

/// The blend of two curves by a scalar law: C(t) = C1(t) + s(t) (C2(t) - C1(t)), each curve read at
/// its own parameter t. The limits are those of C1. The curves and the law are borrowed.
class QelScaleCurve : public QelMathCurveFunction {
  QEL_DECLARE_CLASS(QelScaleCurve, QelMathCurveFunction);

 public:
  QelScaleCurve(const QelCurve* first, const QelCurve* second, const QelMathFunctionX* law);

  const char* IsA() const override { return "QelScaleCurve"; }
  /// The point and both derivatives are computed in closed form.
  bool IsOption(int mask) const override;
  void EvalPoint(double t, QelMathPoint& point) const override;
  /// C1' + s (C2' - C1') + s' (C2 - C1).
  void EvalFirstDeriv(double t, QelMathVector& derivative) const override;
  /// C1'' + s (C2'' - C1'') + 2 s' (C2' - C1') + s'' (C2 - C1).
  void EvalSecondDeriv(double t, QelMathVector& derivative) const override;

 private:
  const QelCurve* _First;
  const QelCurve* _Second;
  const QelMathFunctionX* _Law;
};

}  // namespace galvorn
