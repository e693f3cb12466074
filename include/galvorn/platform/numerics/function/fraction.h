#pragma once

#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

/// The quotient of two functions. Where the denominator is zero, every order is `QelMathInfinite`
/// with the sign of the numerator. A null operand raises `QelMathInputError`.
class QelMathFractionX : public QelMathFunctionX {
  QEL_DECLARE_CLASS(QelMathFractionX, QelMathFunctionX);

 public:
  /// numerator / denominator. The operands are borrowed unless the ownership says otherwise.
  QelMathFractionX(const QelMathFunctionX* numerator, const QelMathFunctionX* denominator,
                   const QelTolerance& tolerance = QelGetDefaultTolerance(),
                   QelMathOwnership ownership = QelMathOwnership::Borrow);

  /// The operands, still owned as they were given.
  const QelMathFunctionX* GetNumerator() const { return _Numerator.get(); }
  const QelMathFunctionX* GetDenominator() const { return _Denominator.get(); }
  /// Replaces the denominator; the former one is deleted when it was owned.
  void SetDenominator(const QelMathFunctionX* denominator,
                      QelMathOwnership ownership = QelMathOwnership::Borrow);

  double Eval(const double& x) const override;
  double EvalFirstDeriv(const double& x) const override;
  double EvalSecondDeriv(const double& x) const override;
  double EvalThirdDeriv(const double& x) const override;
  void Eval(double x, int mask, double* f, double* df = nullptr,
            double* d2f = nullptr) const override;
  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override;

  bool IsATypeOf(int type) const override;
  bool IsOption(int mask) const override;
  int GetDirectComponents(int room, const QelMathFunctionGeneral** components) const override;
  QelMathFractionX* Duplicate() const override;
  QelMathFractionX* DeepDuplicate() const override;
  QelMathFractionX* DeepDuplicateWithTol(const QelTolerance& tolerance) const override;
  short GetStreamDomainType(char* domain) const override;
  void Stream(QelMathStream& stream, const char* label = "") const override;
  unsigned char _IsStreamable(int version, unsigned char& answer) const override;

 private:
  void EvalQuotient(double x, int order, double* out) const;
  QelMathFractionX* CopyDeeply(const QelTolerance* tolerance) const;

  QelMathOperand _Numerator;
  QelMathOperand _Denominator;
};

}  // namespace galvorn
