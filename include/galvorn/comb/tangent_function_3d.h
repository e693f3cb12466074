#pragma once

#include "galvorn/comb/general_comb.h"

namespace galvorn {

class QelMathNormal;
class QelPCurve;

/// The unit direction, along a curve on a support, of a vector given in space by three axis laws
/// of the curve parameter u, projected into the tangent plane of the support. Its own parameter p
/// maps to u = k p + c. The laws, the curve and the normal evaluator are borrowed from the
/// mixed comb that owns the function.
///
/// Evaluations answer 0 on success and 1 with the output unwritten: missing data, a support
/// normal that cannot be evaluated, or a wanted vector along the normal.
class Qel3DTangentFunction : public QelFrFGeneralComb {
 public:
  /// Over [0, 1] with the identity map until the mixed comb sets them. The factory is the curve's.
  Qel3DTangentFunction(QelFrFObject* model, int level, QelLaw* const laws[3],
                       const QelPCurve* curve, const QelMathNormal* normalEvaluator);
  ~Qel3DTangentFunction() override;

  /// The new axis laws; no reference is taken.
  void SetLaws(QelLaw* const laws[3]);
  /// k := map[0], c := map[1].
  void SetParameterMapping(const double map[2]);
  /// The direction and its derivative in u, at a curve parameter.
  int EvalAtCurveParameter(double u, QelMathVector& vector) const;
  int EvalFirstDerivativeAtCurveParameter(double u, QelMathVector& derivative) const;
  /// Prints the ends and, with a final representation, its deviation.
  void Debug() const;

  QelFrFGeneralComb* Duplicate() const override;
  const char* IsA() const override;
  int Eval(double p, QelMathVector& vector) const override;
  int EvalFirstDerivative(double p, QelMathVector& derivative) const override;
  /// The unit tangent of the curve, in the sense of increasing p.
  void EvalTgtOnSupport(double p, QelMathVector& tangent) const override;
  void EvalPointOnSupport(double p, QelMathPoint& point) const override;

 protected:
  void Init();

 private:
  QelLaw* _Laws[3] = {};
  const QelMathNormal* _NormalEvaluator = nullptr;
  const QelPCurve* _Curve = nullptr;
  double _Slope = 1.0;
  double _Offset = 0.0;
};

}  // namespace galvorn
