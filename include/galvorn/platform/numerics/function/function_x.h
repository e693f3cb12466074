#pragma once

#include <limits>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/function_general.h"

namespace galvorn {

class QelMathAttrScaleOption;
class QelMathInterval;

/// A real function of one variable. Only `Eval(x)` must be written; the derivatives default to
/// differences.
class QelMathFunctionX : public QelMathFunctionGeneral {
  QEL_DECLARE_CLASS(QelMathFunctionX, QelMathFunctionGeneral);

 public:
  bool IsATypeOf(int type) const override;
  int GetNumberOfVariables() const override { return 1; }
  QelMathFunctionX* Duplicate() const override;
  QelMathFunctionX* DeepDuplicate() const override;
  QelMathFunctionX* DeepDuplicateWithTol(const QelTolerance& tolerance) const override;

  /// f(x).
  virtual double Eval(const double& x) const = 0;
  /// By default a central difference across the first step.
  virtual double EvalFirstDeriv(const double& x) const;
  /// By default a difference of the first derivative across the first step when the class computes
  /// that itself, else the three-point formula with the second step.
  virtual double EvalSecondDeriv(const double& x) const;
  /// By default a difference of the second derivative across the third step.
  virtual double EvalThirdDeriv(const double& x) const;
  /// The orders of the mask at once. By default it calls the single evaluators, which never call
  /// it back.
  virtual void Eval(double x, int mask, double* f, double* df = nullptr,
                    double* d2f = nullptr) const;
  /// Writes the value and the derivatives up to `order` (at most 3) into `out`, through the
  /// combined evaluator where `IsOption` accepts it.
  void EvalUpTo(double x, int order, double* out) const;
  /// The same, with the default differences also held inside an interval: they turn one-sided near
  /// its ends, so nothing is evaluated outside it. The orders that `IsOption` says the class
  /// computes itself are its own.
  void EvalUpTo(double x, int order, const QelMathInterval& interval, double* out) const;

  /// Keeps the default differences inside the interval: they turn one-sided near its ends.
  void SetDomain(const QelMathInterval& domain);
  /// The step of the default first derivative.
  double GetFirstDerivStep() const;
  /// Appends, rising, the parameters strictly inside the interval where smoothness drops.
  virtual void GetBreakParameters(const QelMathInterval& interval,
                                  std::vector<double>& breaks) const;
  /// The start of the interval, the breaks inside it and its end.
  std::vector<double> GetSmoothPieceBounds(const QelMathInterval& interval) const;

  /// The integral from a to b, to 1e-12 relative, by adaptive quadrature on each smooth piece.
  virtual double Integrate(double a, double b) const;
  /// The same to a relative tolerance of the integral of |f| on each smooth piece; `converged`, if
  /// given, is false where the quadrature's bound on spans stopped it first. A tolerance that is
  /// not above 0 (a NaN included) raises `QelMathInputError` 0x20008 "relativeTolerance", with
  /// the value and the bound.
  virtual double IntegrateRelative(double a, double b, double relativeTolerance,
                                   bool* converged = nullptr) const;
  /// The same within `tolerance` of the integral itself when `relative` is false (an absolute
  /// error, shared among the smooth pieces by their widths), else as `IntegrateRelative`. Either
  /// way a tolerance that is not above 0 raises 0x20008 "tolerance", with the value and the bound.
  virtual double IntegrateAbsOrRel(double a, double b, double tolerance, bool relative,
                                   bool* converged = nullptr) const;
  /// The image of the domain: the least and the greatest value of f on it, ends included, as
  /// `MinimizeFunctionX` and `MaximizeFunctionX` find them. `diagnostic`, if given, is
  /// `QelMathKO` where the domain is not a finite interval, a value was not finite or a
  /// refinement did not converge, and the image is then the best the search found, which may not
  /// be finite. Without `diagnostic` such a search raises `QelMathInputError` 0x20008 "domain",
  /// with the interval and what failed on it.
  virtual QelMathInterval ComputeOptimalImage(const QelMathInterval& domain,
                                              QelMathDiagnostic* diagnostic = nullptr) const;
  /// The number of even steps in which the searches of extrema sample an interval before they
  /// refine each peak: a peak narrower than a step may hide. 64 by default; a function that can
  /// turn more often answers more. Polynomials are searched at the roots of their derivative.
  virtual int GetChebyshevConfidenceParametre() const;
  /// The derivative as a function. It borrows this one.
  virtual QelMathFunctionX* CreateDeriv() const;

  /// constant + the sum of coefficients[i] functions[i]. Polynomials alone give a new polynomial.
  /// Null when an operand is null.
  static QelMathFunctionX* CreateCombination(int count, const QelMathFunctionX* const* functions,
                                             const double* coefficients, double constant = 0.0,
                                             QelMathOwnership ownership = QelMathOwnership::Borrow);
  /// t -> this(inner(t)), in closed form where the classes allow it (a polynomial of a
  /// polynomial is a polynomial), else as `CreateCompositionX`. It borrows both; null for a null
  /// inner function.
  virtual QelMathFunctionX* FormalCompositionX(const QelMathFunctionX* inner) const;
  /// coefficient this + otherCoefficient other + constant, as `CreateCombination`: polynomials
  /// give a polynomial. It borrows both; null for a null other function.
  virtual QelMathFunctionX* FormalCombination(double coefficient, const QelMathFunctionX* other,
                                              double otherCoefficient, double constant = 0.0) const;

  /// t -> outer(inner(t)). Null when an operand is null.
  static QelMathFunctionX* CreateCompositionX(
      const QelMathFunctionX* outer, const QelMathFunctionX* inner,
      QelMathOwnership ownership = QelMathOwnership::Borrow);
  /// The natural C2 cubic spline through the values, as a piecewise function. Null for fewer than
  /// two values or parameters that do not rise.
  static QelMathFunctionX* CreateCubicInterpolation(
      int count, const double* parameters, const double* values,
      const QelTolerance& tolerance = QelGetDefaultTolerance());

 protected:
  /// The factor on the steps `QelMathh1`, `QelMathh2` and `QelMathh3` of the default differences.
  void SetStepScale(double scale) { _StepScale = scale; }
  double GetStepScale() const { return _StepScale; }

 private:
  /// The default difference of order 1 to 3 within [start, end].
  double DifferenceWithin(double x, int order, double start, double end) const;

  double _DomainStart = -std::numeric_limits<double>::infinity();
  double _DomainEnd = std::numeric_limits<double>::infinity();
  double _StepScale = 1.0;
};

/// Same as `QelMathFunctionX::CreateCombination`.
QelMathFunctionX* CreateCombination(int count, const QelMathFunctionX* const* functions,
                                    const double* coefficients, double constant = 0.0,
                                    QelMathOwnership ownership = QelMathOwnership::Borrow);

/// Base of functions given by code, whose difference steps follow the model scale.
class QelMathBasisFunctionX : public QelMathFunctionX {
  QEL_DECLARE_CLASS(QelMathBasisFunctionX, QelMathFunctionX);

 public:
  /// `variablePower` is the power of the model scale in the variable: 1 for a length.
  explicit QelMathBasisFunctionX(const QelTolerance& tolerance, int variablePower = 1);

  /// The tolerance borrowed at construction.
  const QelTolerance& GetTolerance() const { return *_Tolerance; }
  /// Takes the variable power from the option.
  void SetScaleOption(const QelMathAttrScaleOption& option);

 private:
  const QelTolerance* _Tolerance;
};

}  // namespace galvorn
