/*
 * Searches by particle swarm for a path from (0, 0) to (1, 1) that keeps the sum of a function's
 * squared values low. The constructor derives the number of points and the bounds from the depth,
 * Run configures the base class and calls Minimize, and Evaluate turns variables into points
 * through BuildPath and sums over them. Run leaves the best variables in _Start and their points
 * in _Path, from which GetPath copies. Evaluate overwrites the scratch arrays _U and _V, so
 * evaluations on one object must not overlap.
 */
#include "sweep/coupling/path_finder_pso.h"

#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/coupling/function_develop.h"

namespace galvorn {

namespace {

/// The divisor of each level; entry 0 is not used.
constexpr double kLevelDivisors[10] = {16, 16, 16, 4, 4, 6, 6, 6, 6, 4};
// Equals the length of kLevelDivisors: SetDivisors reads one entry per level, so a deeper path
// would need a longer table.
constexpr int kMostLevels = 10;

}  // namespace

QelMathOptimizationProblem::QelMathOptimizationProblem(int n)
    : QelMathOptimization(n), _Lower(n, 0.0), _Upper(n, 1.0), _Start(n, 0.5), _SecondStart(n, 0.5) {
  SetBounds(_Lower.data(), _Upper.data());
}

QelMathOptimizationProblem::~QelMathOptimizationProblem() = default;

void QelMathOptimizationProblem::PrintExpectedMinimum() const {
  QelVyrOutput::GetOut() << "Expected Min = " << _ExpectedMinimum << '\n';
}

void QelPSOLevelBounds::SetDivisors(const double* table) {
  for (int k = 0; k < _Levels; ++k) _Divisors[k] = table[k];
}

double QelPSOLevelBounds::ComputeBounds(double* lower, double* upper) const {
  double low = _Ratio, high = 1.0 - _Ratio;
  for (int level = 0; level < _Levels; ++level) {
    if (level > 0) {
      const double width = high - low;
      low += width / _Divisors[level];
      high -= width / _Divisors[level];
    }
    // Level k owns the variables 2^k - 1 to 2^(k+1) - 2, so level 2 has 3 to 6. BuildPath uses up
    // its variables in the same order.
    for (int node = (1 << level) - 1; node <= (1 << (level + 1)) - 2; ++node) {
      lower[node] = low;
      upper[node] = high;
    }
  }
  return 1.0;
}

QelPathFinderPSO_XY::QelPathFinderPSO_XY(QelFunctionDevelop* function, int type, int depth)
    : QelMathOptimizationProblem(type == 2 ? (1 << depth) - 1 : 2 * depth),
      _NumberOfVariables(type == 2 ? (1 << depth) - 1 : 2 * depth),
      _Function(function) {
  // Depth 3 gives 7 variables and, with the two fixed ends, 9 points. For another type _Points
  // stays 0, which Evaluate reports.
  if (type == 2) {
    if (GetNumberOfVariables() != (1 << depth) - 1)
      QelFatalError("AssertionFailed:nbPSO == nbPSOExpected");
    _Levels = depth;
    _Points = _NumberOfVariables + 2;
  }
  if (function == nullptr) {
    QelVyrnull();
  } else {
    function->GetLengths(_Lengths);
  }
  _Path.assign(2 * _Points, 0.0);
  _Result.assign(_NumberOfVariables, 0.5);
  _U.assign(_Points, 0.0);
  _V.assign(_Points, 0.0);
  _LevelBounds = std::make_unique<QelPSOLevelBounds>(_Levels);
  _LevelBounds->SetParameters(6, _MarginRatio);
  _LevelBounds->SetDivisors(kLevelDivisors);
  if (_Levels > 0) {
    _LevelBounds->ComputeBounds(_Lower.data(), _Upper.data());
    SetBounds(_Lower.data(), _Upper.data());
  }
}

// Defined here because the header only declares QelMathIntervalND, which the unique_ptr must be
// able to delete.
QelPathFinderPSO_XY::~QelPathFinderPSO_XY() = default;

void QelPathFinderPSO_XY::SetDomain(QelMathIntervalND* domain) { _Domain.reset(domain); }

void QelPathFinderPSO_XY::BuildPath(const double* x, double* U, double* V) const {
  const int last = _Points - 1;
  U[0] = V[0] = 0.0;
  U[last] = V[last] = 1.0;
  int variable = 0;
  // Halves the span at each level, so both neighbours a and b are already placed when m is
  // computed. This needs a number of segments that is a power of two.
  for (int span = last; span >= 2; span /= 2) {
    for (int m = span / 2; m < last; m += span) {
      const int a = m - span / 2, b = m + span / 2;
      // The shift is measured in arc length and stays below half the shorter side while x is
      // strictly between 0 and 1, so the point remains inside its cell. With lengths {2, 1}, depth
      // 1 and x = 0.75, d = 0.25 and the point is (0.625, 0.25).
      const double d = std::min((U[b] - U[a]) * _Lengths[0], (V[b] - V[a]) * _Lengths[1]) *
                       (x[variable++] - 0.5);
      U[m] = (U[a] + U[b]) / 2 + d / _Lengths[0];
      V[m] = (V[a] + V[b]) / 2 - d / _Lengths[1];
    }
  }
}

void QelPathFinderPSO_XY::Evaluate(const double* x, double* f) {
  if (_Function == nullptr || !_LevelBounds || _Points == 0) {
    QelVyrnull();
    *f = 0.0;
    return;
  }
  BuildPath(x, _U.data(), _V.data());
  double sum = 0.0;
  for (int k = 0; k < _Points; ++k) {
    const double point[2] = {_U[k] * _Lengths[0], _V[k] * _Lengths[1]};
    const double value = _Function->Eval(point);
    sum += value * value;
  }
  ++_EvaluationCount;
  *f = sum;
}

void QelPathFinderPSO_XY::Run() {
  if (_Function == nullptr) {
    QelVyrnull();
    return;
  }
  const int level = GetVyrLevel(_Function->GetConfiguration());
  const double scale = _Function->GetTolerance().GetScale();
  SetPopulationSize(_Particles);
  SetNumberOfGenerations(_Generations);
  SetNeighbourhoodSize(_Particles);  // every particle follows the global best
  SetBounds(_Lower.data(), _Upper.data());
  SetMode(Synchronous);
  SetHybridization(Barycentre);
  SetInitialSeed(1);
  SetMethod(PSO);
  const int power = _Function->GetLengthPower();
  double tolerance = 0.01;
  // The objective is a sum of squares, hence twice the power: scale 0.001 and power 1 turn 0.01
  // into 1e-8.
  if (level >= QelVyrVersionLevel_Sweep_XScaleStep20 && power != 0)
    tolerance *= std::pow(scale, 2 * power);
  SetStopValue(0.0, tolerance);
  // _Start is both the starting point and the place the best variables are read from afterwards,
  // so a second Run begins at the previous answer.
  Minimize(_Start.data());

  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "(QelPathFinderPSO_XY) valeurs de number_iter   _number_part    " << _Generations << "  "
      << _Particles << '\n';
  for (int k = 0, variable = 0; k < _Levels; ++k) {
    for (int node = 0; node < (1 << k); ++node) out << _Start[variable++] << "  ";
    out << '\n';
  }
  double best = 0.0;
  Evaluate(_Start.data(), &best);
  out << "\n  Computed Min = " << best << '\n';
  BuildPath(_Start.data(), _U.data(), _V.data());
  for (int k = 0; k < _Points; ++k) {
    _Path[2 * k] = _U[k];
    _Path[2 * k + 1] = _V[k];
  }
  _Result = _Start;
}

void QelPathFinderPSO_XY::GetPath(double** points) const {
  if (points == nullptr) {
    QelVyrnull();
    return;
  }
  for (int k = 0; k < _Points; ++k) {
    points[k][0] = _Path[2 * k];
    points[k][1] = _Path[2 * k + 1];
  }
}

// The caller owns the returned object.
QelPathFinderPSO_XY* QelCreatePathFinderPSO_XY(QelFunctionDevelop* function, int type, int depth) {
  if (type != 2 || depth < 1 || depth > kMostLevels) {
    QelVyrnull();
    return nullptr;
  }
  return new QelPathFinderPSO_XY(function, type, depth);
}

}  // namespace galvorn
