#pragma once

#include <vector>

#include "galvorn/core/small_array.h"
#include "parameter_objective.h"

namespace galvorn {

class QelTolerance;

/// A function of one variable for the searches below: false when it cannot be evaluated.
class QelFrFOneVariableFunction {
 public:
  virtual ~QelFrFOneVariableFunction() = default;
  virtual bool Evaluate(double step, double& value) = 0;
};

/// An objective restricted to the line base + step * direction. The arrays are the caller's.
class QelFrFLineFunction : public QelFrFOneVariableFunction {
 public:
  QelFrFLineFunction(QelFrFParameterObjective& objective, QelFrFDoubleArray& base,
                     QelFrFDoubleArray& direction, QelFrFDoubleArray& point,
                     QelFrFDoubleArray& gradient)
      : _Base(base),
        _Direction(direction),
        _Point(point),
        _Gradient(gradient),
        _Objective(objective) {}

  bool Evaluate(double step, double& value) override;
  bool EvaluateWithDerivative(double step, double& value, double& derivative);
  bool EvaluateDerivative(double step, double& derivative);

 private:
  void MoveTo(double step);

  QelFrFDoubleArray& _Base;
  QelFrFDoubleArray& _Direction;
  QelFrFDoubleArray& _Point;
  QelFrFDoubleArray& _Gradient;
  QelFrFParameterObjective& _Objective;
};

/// Three steps a < b < c (or reversed) with f(b) below f(a) and f(c): golden steps from (a, b)
/// downhill, with parabolic extrapolation limited to 100 times the last step. It gives up after 200
/// steps that keep falling.
class QelFrFMinimumBracket {
 public:
  QelFrFMinimumBracket(QelFrFOneVariableFunction& function, double a, double b, double fa,
                       double fb);
  bool IsFound() const { return _Found; }
  void GetAbscissae(double& a, double& b, double& c) const;
  void GetValues(double& fa, double& fb, double& fc) const;

 private:
  void Search(QelFrFOneVariableFunction& function);

  bool _Found = false;
  double _A, _B, _C = 0;
  double _Fa, _Fb, _Fc = 0;
};

/// Brent's minimisation within a bracket, to |x| relative + absolute.
class QelFrFBrentMinimizer {
 public:
  QelFrFBrentMinimizer(double relativeTolerance, double absoluteTolerance, double knownValue,
                       int maxIterations);
  /// (a, b, c) from a bracket; f(b) is the known value.
  void Run(QelFrFOneVariableFunction& function, double a, double b, double c);
  virtual ~QelFrFBrentMinimizer() = default;
  virtual bool IsConverged() const;
  bool HasConverged() const { return _Converged; }
  double GetMinimum() const { return _X; }
  double GetMinimumValue() const { return _Fx; }
  int GetNumberOfIterations() const { return _Iterations; }

 private:
  double _Lo = 0, _Hi = 0, _X = 0, _Fx = 0, _Fv = 0, _Fw = 0;
  double _Relative, _Absolute;
  bool _Converged = false;
  int _Iterations = 0;
  int _MaxIterations;
  bool _KnownValue = true;
};

/// Moves x along d to the minimum of the objective on that line. On success d holds the step
/// taken and f' the new energy.
bool QelFrFLineSearch(QelFrFDoubleArray& x, double f, const QelFrFDoubleArray& g,
                      QelFrFDoubleArray& d, double& newEnergy, QelFrFLineFunction& line);

/// BFGS on the inverse Hessian, with line searches by bracket and Brent. The inverse Hessian is
/// kept as its updates, which give the same steps as the dense matrix at O(k n) a product.
class QelFrFQuasiNewtonMinimizer {
 public:
  enum Status { kConverged = 0, kIterationLimit = 1, kEvaluationFailed = 2, kLineSearchFailed = 3 };

  QelFrFQuasiNewtonMinimizer(const QelTolerance* tolerance, QelFrFParameterObjective& objective,
                             int maxIterations);
  virtual ~QelFrFQuasiNewtonMinimizer() = default;

  /// Minimises from the parameters. After a failure the objective is evaluated once more at the
  /// last accepted point, so that its state is that point's.
  void Minimize(QelFrFParameterObjective& objective, const QelFrFDoubleArray& parameters);
  /// 2 |f' - f| <= 1e-6 (|f'| + |f|) + 1e-6 s^2.
  virtual bool IsConverged() const;
  int GetStatus() const { return _Status; }
  bool HasConverged() const { return _Converged; }
  const QelFrFDoubleArray& GetParameters() const { return _X; }
  double GetEnergy() const { return _F; }
  int GetNumberOfIterations() const { return _Iteration; }

 private:
  struct Update {
    std::vector<double> step, hy, u;
    double a, b;
  };
  /// out = H v with H the identity and the stored updates.
  void ApplyInverseHessian(const std::vector<Update>& updates, const double* v,
                           std::vector<double>& out) const;
  void Stop(QelFrFParameterObjective& objective, Status status);

  int _Status = kConverged;
  QelFrFDoubleArray _X;
  QelFrFDoubleArray _G;
  double _F = 0;
  double _NewF = 0;
  int _Iteration = 0;
  double _Scale;
  bool _Converged = false;
  int _MaxIterations;
};

}  // namespace galvorn
