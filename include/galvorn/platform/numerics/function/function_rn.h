#pragma once

#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/function_general.h"

namespace galvorn {

class QelMathAttrList;
class QelMathFunctionXY;
class QelMathIntervalND;
class QelMathSetOfPointsND;
class QelSoftwareConfiguration;

/// A real function of n variables. Only `Eval(x)` must be written; the derivatives default to
/// central differences of it, with steps that follow the model scale.
class QelMathFunctionRN : public QelMathFunctionGeneral {
  QEL_DECLARE_CLASS(QelMathFunctionRN, QelMathFunctionGeneral);

 public:
  /// A negative count raises `QelMathInputError`.
  explicit QelMathFunctionRN(int variableCount,
                             const QelSoftwareConfiguration* configuration = nullptr,
                             const QelTolerance& tolerance = QelGetDefaultTolerance());

  bool IsATypeOf(int type) const override;
  int GetNumberOfVariables() const override { return static_cast<int>(_Probe.size()); }
  QelMathFunctionRN* Duplicate() const override;
  /// The tolerance borrowed at construction.
  const QelTolerance& GetTolerance() const { return *_Tolerance; }

  /// f at the `GetNumberOfVariables()` values of x.
  virtual double Eval(const double* x) const = 0;
  /// The derivative in variable i, from 0.
  virtual double EvalFirstDeriv(int i, const double* x) const;
  /// The derivative in variables i and j.
  virtual double EvalSecondDeriv(int i, int j, const double* x) const;
  /// The orders of the mask at once: n first derivatives, and the n x n second ones row by row. By
  /// default it calls the single evaluators.
  virtual void Eval(const double* x, int mask, double* f, double* gradient = nullptr,
                    double* secondDerivatives = nullptr) const;

  /// t -> f(arguments[0](t), ..., arguments[n - 1](t)). It borrows this function and the arguments,
  /// and is null when one of them is.
  QelMathFunctionX* CreateCompositionX(const QelMathFunctionX* const* arguments) const;
  /// (x, y) -> f(arguments[0](x, y), ..., arguments[n - 1](x, y)), with first derivatives by the
  /// chain rule. It borrows this function and the arguments, and is null when one of them is.
  QelMathFunctionXY* CreateCompositionXY(const QelMathFunctionXY* const* arguments) const;

  /// Finds a local minimum in the box by the BFGS method, from each point of the set, or from the
  /// centre of the box when the set is empty. The set then holds one point, the lowest reached,
  /// also when the diagnostic is not 0. The gradient is the class's own when `IsOption` says so,
  /// else a difference that stays in the box.
  QelMathDiagnostic Minimize(const QelMathIntervalND& box, QelMathSetOfPointsND& points,
                             const QelMathAttrList* attributes = nullptr,
                             const QelSoftwareConfiguration* configuration = nullptr) const;

 private:
  const QelTolerance* _Tolerance;
  mutable std::vector<double> _Probe;  // where the differences evaluate
};

}  // namespace galvorn
