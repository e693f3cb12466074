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

/// The inverse Hessian of the BFGS method, H = I + the sum of its updates
/// s s^T / a - (Hy)(Hy)^T / b + b u u^T, u = s / a - Hy / b. Kept as its updates, a product costs
/// O(k n) for k of them and its bits are those of the updates applied one after the other, the
/// oldest first; folded into the dense matrix, it costs O(n^2) a product and its storage stays
/// n^2 however many updates follow.
class QelFrFInverseHessian {
 public:
  explicit QelFrFInverseHessian(int variables);

  /// out = H v; both hold n values and do not overlap.
  void Apply(const double* v, double* out) const;
  /// out = H v and outW = H w, with the bits of `Apply` on each: one pass over the kept updates
  /// serves both.
  void ApplyToBoth(const double* v, double* out, const double* w, double* outW) const;
  /// While the updates are kept: out = H w made H' w, H' being H with the last update, from
  /// out = H w; the bits of `Apply` after the update.
  void AddLastUpdate(const double* w, double* out) const;
  /// Adds the update of the step s and the change of gradient y (no entry exactly 0), Hy being
  /// H y before the update. A value of a or b exactly 0 becomes scale^2 1e-9.
  void Update(const double* step, const double* y, const double* hy, double scale);
  /// Folds the updates into the dense matrix: the later products and updates use it.
  void Densify();
  bool IsDense() const { return !_Dense.empty(); }
  int GetNumberOfUpdates() const { return _Updates; }
  /// The values held: the updates' vectors and factors, or the dense matrix.
  std::size_t GetNumberOfValues() const;

 private:
  /// Entry i of an update's vectors s, Hy and u.
  struct Entry {
    double step, hy, u;
  };
  /// Updates are kept by groups of `kGroup`: entry i of update k is
  /// _Groups[k / kGroup][i].entry[k % kGroup], so that a product reads v and out once a group
  /// rather than once an update. Each group has its block: storage grows without copies.
  static constexpr int kGroup = 4;
  struct Group {
    Entry entry[kGroup];
  };
  template <int N>
  void ApplyGroup(int group, const double* v, double* out) const;
  template <int N>
  void ApplyGroupToBoth(int group, const double* v, double* out, const double* w,
                        double* outW) const;
  void ApplyDense(const double* v, double* out) const;
  void UpdateDense(const double* step, const double* hy, const double* u, double a, double b);

  int _N;
  int _Updates = 0;
  std::vector<std::vector<Group>> _Groups;
  std::vector<double> _A, _B;
  std::vector<double> _Dense;  ///< row by row; empty while the updates are kept
  std::vector<double> _Work;   ///< u of a dense update
};

/// BFGS on the inverse Hessian, with line searches by bracket and Brent.
///
/// From `QelVyrVersionLevel_FrFSmoothing_QuasiNewtonDenseAfterNUpdates` the inverse Hessian is
/// folded into its dense matrix once its updates outnumber the variables, so that a minimisation
/// that runs up to a caller's limit of millions of iterations keeps O(n^2) storage and O(n^2) time
/// an iteration; before it the updates are kept to the end.
class QelFrFQuasiNewtonMinimizer {
 public:
  enum Status { kConverged = 0, kIterationLimit = 1, kEvaluationFailed = 2, kLineSearchFailed = 3 };

  /// `level` is the behaviour level of the caller's configuration.
  QelFrFQuasiNewtonMinimizer(const QelTolerance* tolerance, QelFrFParameterObjective& objective,
                             int maxIterations, int level);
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
  /// The most values the inverse Hessian held during the last minimisation.
  std::size_t GetLargestInverseHessian() const { return _LargestInverseHessian; }

 private:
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
  bool _DenseAfterNUpdates;
  std::size_t _LargestInverseHessian = 0;
};

}  // namespace galvorn
