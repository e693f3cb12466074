#pragma once

#include <vector>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

class QelMathAttrList;
class QelMathSetOfPointsND;
class QelSoftwareConfiguration;

/// The sum of c[i] (x - origin)^i, with rising coefficients. Leading zeros are never trimmed. The
/// origin is 0 unless it is set. A negative degree raises `QelMathInputError`.
class QelMathPolynomX : public QelMathFunctionX {
  QEL_DECLARE_CLASS(QelMathPolynomX, QelMathFunctionX);

 public:
  /// The zero of degree 0.
  QelMathPolynomX() : QelMathPolynomX(0) {}
  /// Copies degree + 1 coefficients; all are zero when the array is null.
  explicit QelMathPolynomX(int degree, const double* coefficients = nullptr);

  int GetDegree() const { return static_cast<int>(_Coefficients.size()) - 1; }
  const double* GetCoefficients() const { return _Coefficients.data(); }
  double GetOrigin() const { return _Origin; }
  /// Replaces degree and coefficients, without allocation at the same degree.
  void SetCoefficients(int degree, const double* coefficients);
  /// Replaces the coefficients and keeps the degree.
  void SetCoefficients(const double* coefficients) { SetCoefficients(GetDegree(), coefficients); }
  /// Keeps the coefficients, and so moves the graph.
  void SetOrigin(double origin) { _Origin = origin; }

  /// Turns p(x) into p(x + shift), about the same origin.
  void FormalShiftVariable(double shift);
  /// Same as `FormalShiftVariable`.
  void ApplyFormalShiftOnVariable(double shift) { FormalShiftVariable(shift); }
  /// Adds factor x other, whatever its origin and degree.
  void Add(const QelMathPolynomX& other, double factor = 1.0);

  /// Appends all roots in the closed interval, rising, each once. The zero polynomial gives the two
  /// ends. Every test is relative, so neither attributes nor configuration change the result.
  QelMathDiagnostic Solve(const QelMathInterval& interval, QelMathSetOfPointsND& roots,
                          const QelMathAttrList* attributes = nullptr,
                          const QelSoftwareConfiguration* configuration = nullptr) const;
  /// The same, for callers that hold a tolerance and a scale option.
  QelMathDiagnostic Solve(const QelMathInterval& interval, QelMathSetOfPointsND& roots,
                          const QelTolerance& tolerance,
                          const QelMathAttrScaleOption* scaleOption = nullptr) const;
  /// The same, appended to a plain array.
  QelMathDiagnostic Solve(const QelMathInterval& interval, std::vector<double>& roots) const;
  /// Whether the end values differ and the derivative keeps its sign beyond rounding.
  bool IsMonotone(const QelMathInterval& interval,
                  const QelTolerance& tolerance = QelGetDefaultTolerance(),
                  const QelMathAttrScaleOption* scaleOption = nullptr,
                  const QelSoftwareConfiguration* configuration = nullptr) const;

  /// The derivative, about the same origin.
  QelMathPolynomX GetDerivative() const;

  double Eval(const double& x) const override;
  double EvalFirstDeriv(const double& x) const override;
  double EvalSecondDeriv(const double& x) const override;
  double EvalThirdDeriv(const double& x) const override;
  void Eval(double x, int mask, double* f, double* df = nullptr,
            double* d2f = nullptr) const override;
  double Integrate(double a, double b) const override;
  QelMathPolynomX* CreateDeriv() const override;
  /// Of a polynomial, the polynomial of degree deg this x deg inner about the inner one's origin.
  QelMathFunctionX* FormalCompositionX(const QelMathFunctionX* inner) const override;

  bool IsATypeOf(int type) const override;
  bool IsOption(int mask) const override;
  QelMathPolynomX* Duplicate() const override;
  QelMathPolynomX* DeepDuplicate() const override { return Duplicate(); }
  short GetStreamDomainType(char* domain) const override;
  void Stream(QelMathStream& stream, const char* label = "") const override;
  unsigned char _IsStreamable(int version, unsigned char& answer) const override;
  std::size_t GetDynamicMemoryBytes() const override;

 private:
  std::vector<double> _Coefficients;
  double _Origin = 0.0;
};

/// constant + slope x. A plain polynomial of degree 1 is not of this kind.
class QelMathLinearX : public QelMathPolynomX {
  QEL_DECLARE_CLASS(QelMathLinearX, QelMathPolynomX);

 public:
  QelMathLinearX(double constant, double slope);
  /// From the constant, then the slope.
  explicit QelMathLinearX(const double* coefficients) : QelMathPolynomX(1, coefficients) {}

  /// The constant.
  double GetShift() const { return GetCoefficients()[0]; }
  /// The slope.
  double GetScale() const { return GetDegree() > 0 ? GetCoefficients()[1] : 0.0; }

  bool IsATypeOf(int type) const override;
  QelMathLinearX* Duplicate() const override;
  short GetStreamDomainType(char* domain) const override;
};

/// A polynomial of degree 5.
class QelMathQuinticX : public QelMathPolynomX {
  QEL_DECLARE_CLASS(QelMathQuinticX, QelMathPolynomX);

 public:
  QelMathQuinticX() : QelMathPolynomX(5) {}
  /// From six rising coefficients.
  explicit QelMathQuinticX(const double* coefficients) : QelMathPolynomX(5, coefficients) {}
  /// The Hermite arc on [0, length] with these values and derivatives at its start and end.
  QelMathQuinticX(double f0, double df0, double d2f0, double f1, double df1, double d2f1,
                  double length);

  bool IsATypeOf(int type) const override;
  QelMathQuinticX* Duplicate() const override;
  short GetStreamDomainType(char* domain) const override;
};

/// @name Arithmetic
/// Each gives a new polynomial about the origin of the first operand, or null for a null operand.
/// @{
QelMathPolynomX* Sum(const QelMathPolynomX* a, const QelMathPolynomX* b);
QelMathPolynomX* Product(const QelMathPolynomX* a, const QelMathPolynomX* b);
QelMathPolynomX* Square(const QelMathPolynomX* p);
/// a p1 + b p2 + c p3.
QelMathPolynomX* Combination(const QelMathPolynomX* p1, const QelMathPolynomX* p2,
                             const QelMathPolynomX* p3, double a, double b, double c);
QelMathPolynomX* ThirdDeriv(const QelMathPolynomX* p);
/// p - value.
QelMathPolynomX* Difference(const QelMathPolynomX* p, double value);
/// @}

/// Sets `result`, which may be an operand, to a b, of degree deg a + deg b.
void Product(const QelMathPolynomX& a, const QelMathPolynomX& b, QelMathPolynomX& result);

/// The same object, or null when it is not a polynomial.
const QelMathPolynomX* FunctionToPolynom(const QelMathFunctionX* function);
/// The same object, or null when it is not a polynomial.
QelMathPolynomX* FunctionToPolynom(QelMathFunctionX* function);

}  // namespace galvorn
