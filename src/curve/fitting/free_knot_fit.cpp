/*
 * Fits a curve with given end points and end vectors to points at fixed parameters, moving the
 * inner knots as well as the poles. For given knots the inner poles come from a QR least-squares
 * solve, whose factors and transformed residuals stay in the object. From these a reduced linear
 * problem predicts the error after a knot move, and damped Gauss-Newton steps on it are tried,
 * measured by a real fit and retried with other damping if they gain too little. The reduced
 * problem must be built after a solved fit and before the knots move again.
 */
#include "galvorn/curve/fitting/free_knot_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

constexpr int kLastIteration = 6;
constexpr int kMaxTries = 3;
constexpr double kTargetFactor = 0.8;

/// A Gauss-Newton step on the inner knots and the error it predicts.
struct KnotStep {
  std::vector<double> moves;
  double predicted = 0;
};

/// The error of the fit on the current knots.
struct FitError {
  bool solved = false;
  double sum = 0;      // of the squared distances of the inner points
  double largest = 0;  // squared
};

// Points, params, knots and curve are held as raw pointers and must outlive the object, while the
// end vectors are held by value. Fitting changes the knots and the curve in place.
class QelFitCurveToPtsCx2 final : public QelFitCurveToPts {
 public:
  QelFitCurveToPtsCx2(const QelMathPoint* points, const QelMathVector& startVector,
                      const QelMathVector& endVector, int nbPoints, const double* params,
                      QelKnotVector* knots, double tolerance, QelNurbsCurve* curve)
      : _Params(params),
        _Tolerance(tolerance),
        _N(nbPoints),
        _Knots(knots),
        _Points(points),
        _Curve(curve),
        _StartVector(startVector),
        _EndVector(endVector) {
    if (!knots) QelVyrnull();
  }

  void Run() override {}
  int Fit() override;

 private:
  FitError FitForKnots(int iteration);
  bool BackSubstitute(std::vector<double>& solution) const;
  std::vector<double> KnotJacobian() const;
  void BuildReducedProblem();
  KnotStep DampedStep(double lambda) const;
  KnotStep RetryStep(int retry, double e0, double predicted, double& lambda) const;
  double PredictedError(const std::vector<double>& moves) const;
  /// Moves the inner knots by the step, forwards or back. False, and nothing moved, when they
  /// would no longer rise strictly.
  bool UpdateKnotVector(const std::vector<double>& moves, double sign);
  void ApplyReflections(double* x, int stride) const;
  // A little below the sum that inner points all lying exactly at the tolerance would give: 12
  // points and a tolerance of 0.1 make 0.8 * 10 * 0.01 = 0.08, plus the tiny floor.
  double Target() const {
    return QelHardTol(1e-15) + kTargetFactor * (_N - 2) * _Tolerance * _Tolerance;
  }

  const double* _Params;
  double _Tolerance;
  int _N;
  QelKnotVector* _Knots;
  const QelMathPoint* _Points;
  QelNurbsCurve* _Curve;
  QelMathVector _StartVector;
  QelMathVector _EndVector;

  // The last fit: the factored inner basis, its reflections, the transformed residuals of the
  // inner points (three columns) and the poles.
  QelMathMxNMatrix _Basis;
  std::vector<double> _Beta;
  std::vector<double> _Residuals;
  std::vector<QelMathPoint> _Poles;
  // The reduced knot problem: J (rows x inner knots) and the residual it must meet.
  QelMathMxNMatrix _Jacobian;
  std::vector<double> _Reduced;
};

// Multiplies x by the transposed Q. Reflection k is x -= beta (v . x) v, where v is 1 at k and
// holds column k of the basis below it; the 1 is implicit because the diagonal stores R.
// Afterwards the leading entries, one per inner pole, can be met by the poles, and the rest is
// error they cannot remove. A stride of 3 walks one coordinate of the interleaved residuals, a
// stride of 1 a Jacobian column.
void QelFitCurveToPtsCx2::ApplyReflections(double* x, int stride) const {
  const int rows = _Basis.GetNumberOfRows();
  for (int k = 0; k < static_cast<int>(_Beta.size()); ++k) {
    double dot = x[k * stride];
    for (int i = k + 1; i < rows; ++i) dot += _Basis.GetCoef(i, k) * x[i * stride];
    dot *= _Beta[k];
    x[k * stride] -= dot;
    for (int i = k + 1; i < rows; ++i) x[i * stride] -= dot * _Basis.GetCoef(i, k);
  }
}

// Solves R x = b from the last row up, with R in the upper triangle of the factored basis and b in
// the leading transformed residuals. Only a diagonal of exactly 0 counts as singular. No unknowns
// give an empty solution and true.
bool QelFitCurveToPtsCx2::BackSubstitute(std::vector<double>& solution) const {
  const int unknowns = static_cast<int>(_Beta.size());
  solution.assign(3 * unknowns, 0);
  for (int row = unknowns - 1; row >= 0; --row) {
    const double diagonal = _Basis.GetCoef(row, row);
    if (diagonal == 0) return false;
    for (int c = 0; c < 3; ++c) {
      double value = _Residuals[3 * row + c];
      for (int k = row + 1; k < unknowns; ++k)
        value -= _Basis.GetCoef(row, k) * solution[3 * k + c];
      solution[3 * row + c] = value / diagonal;
    }
  }
  return true;
}

// The inner poles solve the least-squares fit of the inner points by QR, once the four end poles
// follow from the end points and end vectors.
FitError QelFitCurveToPtsCx2::FitForKnots(int iteration) {
  const int n = _Knots->GetNumberOfControlPoints();
  const int degree = _Knots->GetDegree();
  const int arcs = _Knots->GetNumberOfArcs();
  const double* u = _Knots->GetKnots();
  std::vector<QelMathPoint> poles(n);
  poles[0] = _Points[0];
  // The end derivative is degree * (P1 - P0) / (u1 - u0), solved here for P1: a span of 0.3 and
  // degree 3 add 0.1 times the start vector. This pole therefore shifts with the first inner knot,
  // which KnotJacobian has to include.
  poles[1] = _Points[0] + _StartVector * ((u[1] - u[0]) / degree);
  poles[n - 2] = _Points[_N - 1] - _EndVector * ((u[arcs] - u[arcs - 1]) / degree);
  poles[n - 1] = _Points[_N - 1];

  QelMathMxNFullMatrix values(_N, n);
  BasisValuesForAllArcs(*_Knots, _Params, &values, nullptr, nullptr, nullptr,
                        &QelGetDefaultTolerance());
  const int inner = _N - 2, unknowns = n - 4;
  _Basis = values.Extract(1, _N - 2, 2, n - 3);
  _Residuals.assign(3 * inner, 0);
  for (int i = 0; i < inner; ++i) {
    QelMathVector residual = _Points[i + 1] - QelMathPoint();
    for (const int c : {0, 1, n - 2, n - 1}) {
      residual -= (poles[c] - QelMathPoint()) * values.GetCoef(i + 1, c);
    }
    residual.GetCoord(&_Residuals[3 * i]);
  }
  _Beta.assign(std::max(unknowns, 0), 0);
  if (unknowns > 0) _Basis.QRFactorization(_Beta.data());
  for (int c = 0; c < 3; ++c) ApplyReflections(_Residuals.data() + c, 3);

  FitError error;
  std::vector<double> solution;
  if (!BackSubstitute(solution)) return error;  // the curve stays as it was
  for (int j = 0; j < unknowns; ++j) poles[j + 2] = QelMathPoint(&solution[3 * j]);
  _Poles = poles;
  _Curve->Set(*_Knots, false, std::span<const QelMathPoint>(poles), nullptr, 1);

  error.solved = true;
  // The end points are met by construction, so they are left out. Distances are taken at each
  // point's own parameter, not at the nearest place on the curve.
  for (int i = 1; i < _N - 1; ++i) {
    const QelCrvParam param(_Params[i], _Curve->GetParamReference());
    const double squared = (_Points[i] - _Curve->EvalPoint(param)).SquareNorm();
    error.sum += squared;
    error.largest = std::max(error.largest, squared);
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (out.IsActive()) {
    out << "\n"
        << "FaliureSize = " << error.sum / Target() << ",\t New Error = " << error.sum
        << ",\t iterationNr = " << iteration;
  }
  return error;
}

// How the inner points move with the inner knots at fixed poles, and with the second and
// second-last poles, which follow the end knots. Coordinate c of inner point i by knot k(j + 1) is
// at (3 j + c) (N - 2) + i: a column for each knot and coordinate.
std::vector<double> QelFitCurveToPtsCx2::KnotJacobian() const {
  const int n = _Knots->GetNumberOfControlPoints();
  const int knots = _Knots->GetNumberOfKnots();
  const int degree = _Knots->GetDegree();
  const int arcs = knots - 1;
  const int free = knots - 2;
  const int inner = _N - 2;
  const double* u = _Knots->GetKnots();

  int blockCount = 0, polynomialCount = 0;
  _Knots->SizeOfDiffByKnots(nullptr, blockCount, polynomialCount);
  std::vector<QelMathPolynomX> pool(std::max(polynomialCount, 1));
  std::vector<int> perArc(arcs), blockKnots(std::max(blockCount, 1)),
      blockSizes(std::max(blockCount, 1)), blockFirsts(std::max(blockCount, 1));
  _Knots->PolynomialsDiffByKnots(pool.data(), perArc.data(), blockKnots.data(), blockSizes.data(),
                                 blockFirsts.data());

  // Rows: inner point i, coordinate c at 3 i + c; columns: knot k(j) at j - 1.
  std::vector<double> jacobian(std::size_t(3) * inner * free, 0.0);
  const auto cell = [&](int i, int c, int column) -> double& {
    return jacobian[(std::size_t(column) * 3 + c) * inner + i];
  };
  const double epsilon = QelHardTol(1e-15);
  const double startGain = blockCount > 0 ? pool.front().EvalFirstDeriv(_Params[0]) : 0;
  const double endGain =
      blockCount > 0 ? pool[polynomialCount - 1].EvalFirstDeriv(_Params[_N - 1]) : 0;
  // P1 = P0 + V (u1 - u0) / degree moves by V / degree per unit of the first inner knot, which
  // equals (P1 - P0) / (u1 - u0). At the other end the sign is the same, since a rising last inner
  // knot shortens the span and draws the pole towards the end point.
  const QelMathVector startMotion = (_Poles[1] - _Poles[0]) * ((u[1] - u[0]) / degree * startGain);
  const QelMathVector endMotion =
      (_Poles[n - 1] - _Poles[n - 2]) * ((u[arcs] - u[arcs - 1]) / degree * endGain);

  QelMathMxNFullMatrix values(_N, n);
  BasisValuesForAllArcs(*_Knots, _Params, &values, nullptr, nullptr, nullptr,
                        &QelGetDefaultTolerance());
  // Points and arcs are walked together without going back, so the parameters must not decrease.
  // Points before the first knot keep zero rows.
  int i = 1;
  while (i < _N - 1 && _Params[i] < u[0] - epsilon) ++i;
  const QelMathPolynomX* polynomial = pool.data();
  for (int arc = 0, block = 0; arc < arcs; ++arc) {
    const int firstBlock = block;
    const QelMathPolynomX* arcPolynomials = polynomial;
    // A parameter on a knot belongs to the arc on its left: with knots 0, 1, 2 the parameter 1
    // falls in arc 0. The last arc takes all points that remain.
    for (; i < _N - 1 && (_Params[i] <= u[arc + 1] + epsilon || arc == arcs - 1); ++i) {
      const QelMathPolynomX* p = arcPolynomials;
      for (int b = firstBlock; b < firstBlock + perArc[arc]; ++b) {
        for (int q = 0; q < blockSizes[b]; ++q, ++p) {
          const QelMathVector term =
              (_Poles[blockFirsts[b] + q] - QelMathPoint()) * p->Eval(_Params[i]);
          for (int c = 0; c < 3; ++c) cell(i - 1, c, blockKnots[b] - 1) += term[c];
        }
      }
      // With a single inner knot both end motions add into the same column.
      const double b1 = values.GetCoef(i, 1), bLast = values.GetCoef(i, n - 2);
      for (int c = 0; c < 3; ++c) {
        cell(i - 1, c, 0) += startMotion[c] * b1;
        cell(i - 1, c, free - 1) += endMotion[c] * bLast;
      }
    }
    // Moves past this arc's polynomials even if no point fell in it, to stay in step with the
    // blocks.
    for (int b = firstBlock; b < firstBlock + perArc[arc]; ++b) polynomial += blockSizes[b];
    block += perArc[arc];
  }
  return jacobian;
}

// The knot Jacobian seen after the reflections of the fit: only the rows beyond the poles' own
// remain, the others being absorbed by the poles.
void QelFitCurveToPtsCx2::BuildReducedProblem() {
  const int free = _Knots->GetNumberOfKnots() - 2;
  const int inner = _N - 2;
  std::vector<double> jacobian = KnotJacobian();
  const auto cell = [&](int i, int c, int column) -> double& {
    return jacobian[(std::size_t(column) * 3 + c) * inner + i];
  };
  for (int column = 0; column < free; ++column) {
    for (int c = 0; c < 3; ++c) ApplyReflections(&cell(0, c, column), 1);
  }
  // 12 points and 8 poles leave 10 inner points less 4 unknown poles, so 6 rows per coordinate and
  // 18 in all.
  const int kept = inner - static_cast<int>(_Beta.size());
  _Jacobian = QelMathMxNMatrix(3 * kept, free);
  _Reduced.assign(3 * kept, 0);
  for (int row = 0; row < kept; ++row) {
    const int point = row + static_cast<int>(_Beta.size());
    for (int c = 0; c < 3; ++c) {
      for (int column = 0; column < free; ++column) {
        _Jacobian.SetCoef(3 * row + c, column, cell(point, c, column));
      }
      _Reduced[3 * row + c] = _Residuals[3 * point + c];
    }
  }
}

// The squared length of J x - r. Reflections preserve length, so the result is comparable with the
// sum of a real fit, and zero moves give the current sum up to rounding.
double QelFitCurveToPtsCx2::PredictedError(const std::vector<double>& moves) const {
  std::vector<double> product(_Jacobian.GetNumberOfRows());
  _Jacobian.Multiply(moves.data(), product.data());
  double sum = 0;
  for (std::size_t r = 0; r < product.size(); ++r) {
    sum += (product[r] - _Reduced[r]) * (product[r] - _Reduced[r]);
  }
  return sum;
}

namespace {

/// (G + shift I) x = g for a symmetric G.
std::vector<double> SolveShifted(const QelMathNxNFullSymMatrix& gram, double shift,
                                 const std::vector<double>& g) {
  QelMathNxNFullSymMatrix shifted = gram;
  for (int k = 0; k < shifted.GetNumberOfRows(); ++k) shifted.AddToCoef(k, k, shift);
  std::vector<double> x = g;
  shifted.Solve(x.data());
  return x;
}

}  // namespace

// Solves (J^T J + lambda L I) x = J^T r, where L is the largest diagonal entry of J^T J. This
// makes lambda a ratio, independent of the units of the data unless the floor on L takes over. A
// larger lambda shortens the step.
KnotStep QelFitCurveToPtsCx2::DampedStep(double lambda) const {
  QelMathNxNFullSymMatrix gram;
  _Jacobian.TransGramProduct(gram);
  const int free = _Jacobian.GetNumberOfColumns();
  std::vector<double> g(free, 0.0);
  for (int column = 0; column < free; ++column) {
    for (int r = 0; r < _Jacobian.GetNumberOfRows(); ++r) {
      g[column] += _Jacobian.GetCoef(r, column) * _Reduced[r];
    }
  }
  double largest = QelHardTol(1e-12);
  for (int k = 0; k < free; ++k) largest = std::max(largest, gram.GetCoef(k, k));
  KnotStep step;
  step.moves = SolveShifted(gram, lambda * largest, g);
  step.predicted = PredictedError(step.moves);
  return step;
}

// Searches the absolute damping 1/s whose predicted error lands near a target between the last
// prediction and the error at the start, by Newton steps and then by bracketing.
KnotStep QelFitCurveToPtsCx2::RetryStep(int retry, double e0, double predicted,
                                        double& lambda) const {
  QelMathNxNFullSymMatrix gram;
  _Jacobian.TransGramProduct(gram);
  const int free = _Jacobian.GetNumberOfColumns();
  const int rows = _Jacobian.GetNumberOfRows();
  std::vector<double> g(free, 0.0);
  for (int column = 0; column < free; ++column) {
    for (int r = 0; r < rows; ++r) g[column] += _Jacobian.GetCoef(r, column) * _Reduced[r];
  }
  double largest = QelHardTol(1e-12);
  for (int k = 0; k < free; ++k) largest = std::max(largest, gram.GetCoef(k, k));

  // Later tries ask for less. With e0 = 10 and a prediction of 5, try 1 aims at 0.8 * 5 + 0.2 * 10
  // = 6 and accepts errors between 5.98 and 6.08.
  const double f = 0.2 * retry;
  const double target = (1 - f) * predicted + f * e0;
  const double low = (predicted - e0) * f * 0.02;
  const double high = (e0 - predicted) * (1 - f) * 0.02;
  std::vector<double> jg(rows);
  _Jacobian.Multiply(g.data(), jg.data());
  double d0 = 0;
  for (int r = 0; r < rows; ++r) d0 -= 2 * jg[r] * _Reduced[r];

  struct Bracket {
    double s, e, d;
  };
  // As s grows the damping falls, and the predicted error with it. So lower holds a point still
  // above the target, at first s = 0 where the knots stay put, and upper one at or below it.
  Bracket lower{0, e0 - target, d0};
  bool hasUpper = false;
  Bracket upper{0, 0, 0};
  double s = -(2.5 - f) * (e0 - target) / d0;
  KnotStep step;
  double e = 0;
  std::vector<double> jd(rows), jw(rows);
  for (int search = 0; search < 7; ++search) {
    step.moves = SolveShifted(gram, 1 / s, g);
    // The moves change by -w per unit of damping, so slope below is minus half the derivative of
    // the error by the damping. Dividing it by s * s passes from 1/s to s.
    const std::vector<double> w = SolveShifted(gram, 1 / s, step.moves);
    _Jacobian.Multiply(step.moves.data(), jd.data());
    _Jacobian.Multiply(w.data(), jw.data());
    double error = 0, slope = 0;
    for (int r = 0; r < rows; ++r) {
      error += (jd[r] - _Reduced[r]) * (jd[r] - _Reduced[r]);
      slope += (jd[r] - _Reduced[r]) * jw[r];
    }
    e = error - target;
    const double d = slope * (2.5 - f) / (s * s);
    if (low < e && e < high) break;
    if (e > 0) {
      lower = {s, e, d};
    } else {
      upper = {s, e, d};
      hasUpper = true;
    }
    if (!hasUpper) {
      s -= 2 * e / d;
    } else {
      // Interpolates from errors and slopes at both ends. The slopes are negative and the errors
      // differ in sign, so all terms of the denominator are negative and s stays inside the
      // bracket. Ends 1 and 3 with errors 1 and -1 and equal slopes give 2.
      const double h = (upper.s - lower.s) / 2;
      const double a = lower.e * lower.e * upper.d * h;
      const double b = upper.e * upper.e * lower.d * h;
      s = lower.s + h +
          h * (a - b) / (lower.e * lower.e * upper.e - upper.e * upper.e * lower.e + a + b);
    }
  }
  step.predicted = e + target;
  // Converts the absolute damping back to the ratio that DampedStep and the next iteration work
  // with.
  lambda = (1 / s) / largest;
  return step;
}

bool QelFitCurveToPtsCx2::UpdateKnotVector(const std::vector<double>& moves, double sign) {
  const int knots = _Knots->GetNumberOfKnots();
  std::vector<double> values(_Knots->GetKnots(), _Knots->GetKnots() + knots);
  for (int j = 1; j + 1 < knots; ++j) values[j] += sign * moves[j - 1];
  for (int j = 1; j < knots; ++j) {
    // Written as a negation so that a NaN is refused too. Knots 0, 1, 2, 3 with moves 0.5 and -0.6
    // would become 0, 1.5, 1.4, 3 and are refused.
    if (!(values[j] > values[j - 1])) return false;
  }
  for (int j = 1; j + 1 < knots; ++j) {
    _Knots->SetKnotValue(j + 1, values[j], &QelGetDefaultTolerance());
  }
  return true;
}

int QelFitCurveToPtsCx2::Fit() {
  if (!_Knots) {
    QelVyrnull();
    return kNotConverged;
  }
  if (!_Curve) return kNotConverged;
  const QelTolerance& tolerance = QelToleranceOf(_Curve->GetFactory());
  const double ta = tolerance.GetFineRatio();
  const double tb = tolerance.GetZeroRatio();
  const double target = Target();

  double lambda = 1000 * ta;
  // Each solved fit writes the curve, so the curve has changed even when the result is not
  // kConverged.
  FitError fit = FitForKnots(0);
  if (!fit.solved) return kSingular;
  if (std::sqrt(fit.largest) <= _Tolerance) return kConverged;
  // Without an inner knot there is nothing to move.
  if (_Knots->GetNumberOfKnots() < 3) return kNoImprovement;
  double e0 = fit.sum;

  for (int iteration = 1; iteration <= kLastIteration; ++iteration) {
    BuildReducedProblem();
    // Without retries lambda is 0.1 ta in the first iteration, 0.00001 ta in the second and tb in
    // the third. A retry replaces it, and the next iteration goes on from there.
    lambda = lambda > 0.01 * ta ? lambda * 0.0001 : tb;
    KnotStep step = DampedStep(lambda);
    if (step.predicted * 1.001 > e0) return kNoImprovement;
    if (iteration >= 3) {
      if (iteration == kLastIteration && step.predicted > target) return kAboveTarget;
      // Far from the target, the prediction must not exceed the geometric mean of e0 and the
      // target: for a target of 1 and e0 = 16 it has to be 4 or less.
      if (e0 > 1.1 * target && step.predicted * step.predicted > e0 * target) {
        return kSlowProgress;
      }
    }
    for (int tries = 1;; ++tries) {
      const bool moved = UpdateKnotVector(step.moves, 1);
      if (moved) {
        fit = FitForKnots(iteration);
        if (!fit.solved) {
          UpdateKnotVector(step.moves, -1);
          return kSingular;
        }
        if (std::sqrt(fit.largest) <= _Tolerance) return kConverged;
        // Takes the step only for more than about half the predicted gain: e0 = 10 and a
        // prediction of 4 need a sum below 7.
        if (fit.sum < (QelHardTol(1e-15) + e0 + step.predicted) / 2) break;
      }
      // A rejected try: a step out of the knots' order counts as one.
      if (tries == kMaxTries) return kStepsRejected;
      // New moves count from the knots at the start of the iteration, so the rejected ones are
      // undone first. The reduced problem still describes those knots, because the rejected fit
      // replaced the factors and residuals but not _Jacobian or _Reduced.
      if (moved) UpdateKnotVector(step.moves, -1);
      step = RetryStep(tries, e0, step.predicted, lambda);
    }
    e0 = fit.sum;
  }
  return kNotConverged;
}

}  // namespace

// The three unnamed integers are ignored. The object comes from new and is not kept here, so
// releasing it falls to the caller.
QelFitCurveToPts* CreateQelFitCurveToPts(const QelMathPoint* points,
                                         const QelMathVector& startVector,
                                         const QelMathVector& endVector, int nbPoints,
                                         const double* params, QelKnotVector* knots, int, int, int,
                                         double tolerance, QelNurbsCurve* curve) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelRequireFinite(startVector, "startVector", QelInputErrorClass::kOperator);
  QelRequireFinite(endVector, "endVector", QelInputErrorClass::kOperator);
  for (int i = 0; i < nbPoints; ++i) {
    if (points) QelRequireFinite(points[i], "points", QelInputErrorClass::kOperator);
    if (params) QelRequireFinite(params[i], "params", QelInputErrorClass::kOperator);
  }
  return new QelFitCurveToPtsCx2(points, startVector, endVector, nbPoints, params, knots, tolerance,
                                 curve);
}

}  // namespace galvorn
