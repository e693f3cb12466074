#pragma once

#include <limits>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/numerics/function/function_general.h"

namespace galvorn {

class QelMathAttrScaleOption;
class QelMathInterval;

/// A real function of two variables. Only `Eval(x, y)` must be written; each derivative defaults
/// to a central difference of the order below.
class QelMathFunctionXY : public QelMathFunctionGeneral {
  QEL_DECLARE_CLASS(QelMathFunctionXY, QelMathFunctionGeneral);

 public:
  bool IsATypeOf(int type) const override;
  int GetNumberOfVariables() const override { return 2; }
  QelMathFunctionXY* Duplicate() const override;
  QelMathFunctionXY* DeepDuplicate() const override;
  QelMathFunctionXY* DeepDuplicateWithTol(const QelTolerance& tolerance) const override;

  /// f(x, y).
  virtual double Eval(double x, double y) const = 0;
  /// df/dx; by default a central difference of `Eval` with the step `QelMathh1`.
  virtual double EvalFirstDerivX(double x, double y) const;
  /// df/dy, likewise.
  virtual double EvalFirstDerivY(double x, double y) const;
  /// d2f/dx2; by default a difference of `EvalFirstDerivX` in x, with the step `QelMathh1` when the
  /// class computes first derivatives itself and `QelMathh2` when they are differences too.
  virtual double EvalSecondDerivXX(double x, double y) const;
  /// d2f/dxdy; by default a difference of `EvalFirstDerivX` in y, with the steps above.
  virtual double EvalSecondDerivXY(double x, double y) const;
  /// d2f/dy2; by default a difference of `EvalFirstDerivY` in y, with the steps above.
  virtual double EvalSecondDerivYY(double x, double y) const;
  /// d3f/dx3; by default a difference of `EvalSecondDerivXX` in x with the step `QelMathh3`.
  virtual double EvalThirdDerivXXX(double x, double y) const;
  /// d3f/dx2dy; by default a difference of `EvalSecondDerivXX` in y with the step `QelMathh3`.
  virtual double EvalThirdDerivXXY(double x, double y) const;
  /// d3f/dxdy2; by default a difference of `EvalSecondDerivYY` in x with the step `QelMathh3`.
  virtual double EvalThirdDerivXYY(double x, double y) const;
  /// d3f/dy3; by default a difference of `EvalSecondDerivYY` in y with the step `QelMathh3`.
  virtual double EvalThirdDerivYYY(double x, double y) const;
  /// The orders of the mask at once; the platform's algorithms call this form. By default it calls
  /// the single evaluators.
  virtual void Eval(double x, double y, int mask, double* f, double* fx = nullptr,
                    double* fy = nullptr, double* fxx = nullptr, double* fxy = nullptr,
                    double* fyy = nullptr) const;
  /// values[i yCount + j] = f(xs[i], ys[j]).
  virtual void EvalGrid(int xCount, const double* xs, int yCount, const double* ys,
                        double* values) const;

  /// Keeps the default differences inside the rectangle: they turn one-sided near its sides.
  void SetDomain(const QelMathInterval& xDomain, const QelMathInterval& yDomain);

 protected:
  /// The factors on the steps of the default differences.
  void SetStepScales(double xScale, double yScale);

 private:
  struct Variable {
    double start = -std::numeric_limits<double>::infinity();
    double end = std::numeric_limits<double>::infinity();
    double stepScale = 1.0;
  };
  using Evaluator = double (QelMathFunctionXY::*)(double, double) const;

  double DifferenceInX(Evaluator evaluator, double step, double x, double y) const;
  double DifferenceInY(Evaluator evaluator, double step, double x, double y) const;
  double GetSecondDerivStep() const;

  Variable _X;
  Variable _Y;
};

/// Base of functions of two variables given by code, whose difference steps follow the model scale.
class QelMathBasisFunctionXY : public QelMathFunctionXY {
  QEL_DECLARE_CLASS(QelMathBasisFunctionXY, QelMathFunctionXY);

 public:
  /// The powers are those of the model scale in each variable: 1 for a length.
  explicit QelMathBasisFunctionXY(const QelTolerance& tolerance, int xPower = 1, int yPower = 1);

  /// The tolerance given at construction, which the caller keeps alive.
  const QelTolerance& GetTolerance() const { return *_Tolerance; }
  /// Takes the two variable powers from the option.
  void SetScaleOption(const QelMathAttrScaleOption& option);

 private:
  const QelTolerance* _Tolerance;
};

/// The Gaussian curvature of the surface (x, y, z), 0 where it has no normal. It borrows the three
/// functions, and is null when one of them is.
QelMathFunctionXY* CreateSurfaceCurvatureFunction(
    const QelMathFunctionXY* x, const QelMathFunctionXY* y, const QelMathFunctionXY* z,
    const QelTolerance& tolerance = QelGetDefaultTolerance());

}  // namespace galvorn
