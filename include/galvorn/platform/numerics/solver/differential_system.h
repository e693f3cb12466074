#pragma once

#include <vector>

#include "galvorn/platform/numerics/function/vectorial_function.h"

namespace galvorn {

/// The ordinary differential equation dx/dt = f(x, t), where x is made of lengths.
class QelMathDifferentialSystem : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMathDifferentialSystem, QelVyrVirtual);

 public:
  /// A dimension below 1 raises `QelMathInputError`.
  QelMathDifferentialSystem(int dimension, const QelTolerance& tolerance,
                            const QelSoftwareConfiguration* configuration = nullptr);

  int GetDimension() const { return _Dimension; }
  /// Replaces the model scale, on which the error allowed in a step depends.
  void SetScale(double scale) { _Scale = scale; }

  /// Writes f(x, t). t never leaves the range being solved.
  virtual void ComputeDerivatives(const double* x, double t, double* derivatives) const = 0;

  /// Integrates from x(t0) = start to t1, on either side, by the Dormand-Prince 5(4) pair with step
  /// control, and replaces the content of the three sets by the steps taken. They are short enough
  /// for Hermite interpolation. Leaving the domain or a value that is not finite answers 1, and
  /// 100000 steps answer 7; the sets then hold what was reached.
  QelMathDiagnostic Solve(const double* start, double t0, double t1,
                          const QelMathIntervalND& domain, QelMathSetOfPointsND& points,
                          QelMathSetOfPointsND& parameters, QelMathSetOfPointsND& derivatives,
                          int& pointCount, const QelMathAttrList* attributes = nullptr) const;

 private:
  int _Dimension;
  double _Scale;
};

/// The solution of a differential system as a function of t.
class QelMathDifferentialSampler : public QelMathVectorialFunctionX {
  QEL_DECLARE_CLASS(QelMathDifferentialSampler, QelMathVectorialFunctionX);

 public:
  /// Borrows the system. Both counts must be its dimension, else `QelMathInputError` is raised.
  QelMathDifferentialSampler(QelSoftwareConfiguration* configuration, int functionCount,
                             int unknownCount, const QelMathDifferentialSystem* system,
                             const QelTolerance& tolerance);

  /// Solves the system and makes the range reached the domain.
  QelMathDiagnostic Init(const double* start, double t0, double t1, const QelMathIntervalND& domain,
                         const QelMathAttrList* attributes = nullptr);
  /// Replaces the content of the set by the parameters of the steps, rising; none before `Init`.
  void CopyParameters(QelMathSetOfPointsND& parameters) const;

  using QelMathVectorialFunctionX::Eval;
  /// One integration step from the stored point before t. It raises `QelMathInputError` before
  /// `Init`.
  void Eval(double t, double* f) const override;
  void EvalFirstDeriv(double t, double* df) const override;
  bool IsOption(int mask) const override;

 private:
  const QelMathDifferentialSystem* _System;
  std::vector<double> _Parameters;
  std::vector<double> _Points;
  mutable std::vector<double> _Stages;
  mutable std::vector<double> _Point;
};

}  // namespace galvorn
