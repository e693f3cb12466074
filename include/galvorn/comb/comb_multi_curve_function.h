#pragma once

#include "galvorn/core/multi_curve_function.h"

namespace galvorn {

class QelFrFComb;
class QelFrFNormalMultiComb;

/// One transversal comb presented as curves in space, so that curve tools can approximate or
/// smooth it: curve 0 is the comb's base curve, curve 1 the base curve displaced by the G1
/// vector, and the optional curve 2 the base curve displaced by the G2 vector.
///
/// Built on a comb, the parameter is the comb's own and every curve has the comb's limits. Built
/// on a normal multi-comb, the parameter is that of the contact curve of the comb, the limits are
/// the contact curve's (the comb's own for a curve without wall, which is its own contact curve),
/// and the G1 vector is multiplied by the model scale. With G2 the first
/// derivatives are not given, so the curve functions take differences. The comb and the normal
/// multi-comb are borrowed and must outlive the function.
class QelCombMultiCurveFunction : public QelMultiCurveFunction {
 public:
  /// Two curves, three with `withG2`; a null comb leaves a function that `Run` refuses.
  QelCombMultiCurveFunction(const QelFrFComb* comb, int withG2);
  /// Comb `combNumber`, counted from 1 as `QelFrFNormalMultiComb::GetOneComb` counts.
  QelCombMultiCurveFunction(QelFrFNormalMultiComb* multiComb, int combNumber, int withG2);
  ~QelCombMultiCurveFunction() override;

  /// Three doubles for each curve.
  void EvalAllPoints(double t, double* values) override;
  /// Three doubles for each of the two first curves; with G2 only the anomaly is reported.
  void EvalAllFirstDerivs(double t, double* values) override;
  /// 1 without comb.
  int Check() override;

 private:
  /// The comb's own parameter at t, and dt'/dt when asked.
  double ToCombParameter(double t, double* ratio);
  /// The factor of the G1 vector in curve 1.
  double VectorScale() const;

  const QelFrFComb* _Comb = nullptr;
  unsigned char _Scaled = 0;
  int _CombNumber = 1;
  QelFrFNormalMultiComb* _MultiComb = nullptr;
};

}  // namespace galvorn
