#pragma once

#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

/// The squared distance, in the parameter plane, from a point (u, v) to a curve given by its
/// coordinate functions U and V of one parameter t:
///
///   f(t) = (U(t) - u)^2 + (V(t) - v)^2.
///
/// Its derivatives to order 3 are exact, from those of U and V, which it borrows: they must
/// outlive it. A curve's nearest point to (u, v) is a root of f', which `CreateDeriv` gives.
class QelEquationDistancePtPCrv : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelEquationDistancePtPCrv, QelMathBasisFunctionX);

 public:
  /// The configuration may be null; U and V must not be.
  QelEquationDistancePtPCrv(QelSoftwareConfiguration* configuration, double u, double v,
                            const QelMathFunctionX* U, const QelMathFunctionX* V,
                            const QelTolerance& tolerance);

  using QelMathFunctionX::Eval;
  double Eval(const double& t) const override;
  double EvalFirstDeriv(const double& t) const override;
  double EvalSecondDeriv(const double& t) const override;
  double EvalThirdDeriv(const double& t) const override;
  /// Every order up to the third is computed, not differenced.
  bool IsOption(int mask) const override;

  int GetDirectComponents(int room, const QelMathFunctionGeneral** components) const override;
  /// The breaks of U and of V.
  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override;
  /// A copy that borrows the same U and V.
  QelEquationDistancePtPCrv* Duplicate() const override;

 private:
  /// Derivative `order` of U - u and of V - v.
  void Offsets(double t, int order, double& du, double& dv) const;

  QelFrFConfiguration _Configuration;
  double _U, _V;
  const QelMathFunctionX* _UFunction;
  const QelMathFunctionX* _VFunction;
};

}  // namespace galvorn
