#pragma once

#include <memory>
#include <vector>

#include "galvorn/sweep/coupling/optimization.h"

namespace galvorn {

class QelFunctionDevelop;
class QelMathIntervalND;

/// A problem on the unit box: bounds [0, 1] and a start at 0.5 for every variable.
class QelMathOptimizationProblem : public QelMathOptimization {
 public:
  explicit QelMathOptimizationProblem(int n);
  ~QelMathOptimizationProblem() override;

  /// Writes "Expected Min = " and the expected minimum to the trace stream.
  virtual void PrintExpectedMinimum() const;
  void GetBounds(double*& lower, double*& upper) {
    lower = _Lower.data();
    upper = _Upper.data();
  }
  double* GetStartingPoint() { return _Start.data(); }
  int GetEvaluationCount() const { return _EvaluationCount; }

 protected:
  std::vector<double> _Lower, _Upper, _Start, _SecondStart;
  double _ExpectedMinimum = 0.0;
  int _EvaluationCount = 0;
};

/// The bounds of the variables of a dyadic path: level 0 within [r, 1 - r], each later level within
/// its parent's interval shrunk on both sides by its width over the level's divisor.
class QelPSOLevelBounds {
 public:
  explicit QelPSOLevelBounds(int levels) : _Levels(levels), _Divisors(levels, 1.0) {}
  virtual ~QelPSOLevelBounds() = default;

  void SetParameters(int mode, double ratio) {
    _Mode = mode;
    _Ratio = ratio;
  }
  /// One divisor per level; entry 0 is not used.
  void SetDivisors(const double* table);
  /// Fills the bounds of the 2^levels - 1 variables, level by level; answers 1.
  double ComputeBounds(double* lower, double* upper) const;

 private:
  int _Levels;
  int _Mode = 1;
  double _Ratio = 1.0;
  std::vector<double> _Divisors;
};

/// A rising path from (0, 0) to (1, 1) in normalised abscissas that minimises the sum of the
/// squared criterion at its points. Each variable moves the midpoint of a segment of the previous
/// level across its diagonal, by the same arc length forward on one curve and back on the other,
/// so every path stays strictly rising.
class QelPathFinderPSO_XY : public QelMathOptimizationProblem {
 public:
  /// Type 2 (dyadic): 2^depth - 1 variables on `depth` levels. Another type gets 2 depth
  /// variables and no path.
  QelPathFinderPSO_XY(QelFunctionDevelop* function, int type, int depth);
  ~QelPathFinderPSO_XY() override;

  void Evaluate(const double* x, double* f) override;
  void Run();
  int GetNumberOfPoints() const { return _Points; }
  /// Copies the points (u, v); a null array is reported.
  void GetPath(double** points) const;
  /// Takes the domain over; it is not read.
  void SetDomain(QelMathIntervalND* domain);

  /// The points of the path of these variables, into U and V.
  void BuildPath(const double* x, double* U, double* V) const;

 private:
  int _NumberOfVariables;
  int _Generations = 250;
  int _Particles = 30;
  QelFunctionDevelop* _Function;
  std::unique_ptr<QelMathIntervalND> _Domain;
  std::unique_ptr<QelPSOLevelBounds> _LevelBounds;
  double _Lengths[2] = {0.0, 0.0};
  int _Levels = 0;
  int _Points = 0;
  std::vector<double> _Path;  ///< (u, v) per point
  std::vector<double> _Result;
  mutable std::vector<double> _U, _V;
  double _MarginRatio = 0.01;
};

/// Depth 1 to 10 of type 2; anything else is reported and gives null.
QelPathFinderPSO_XY* QelCreatePathFinderPSO_XY(QelFunctionDevelop* function, int type, int depth);

}  // namespace galvorn
