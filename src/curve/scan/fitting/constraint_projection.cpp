/*
 * Moves a point onto a set of linear equality constraints in one direct step: residuals, Gram
 * matrix and inverse, multipliers, then correction and solution, each built from the one before.
 * The constructor allocates the results and runs the whole computation, so the getters can be read
 * at once, until Clear frees what they refer to.
 */
#include "constraint_projection.h"

#include <cmath>

#include "dense_solvers.h"

namespace galvorn {
namespace {
constexpr double kPivotTolerance = 1e-20;
}

QelFrFConstraintProjection::QelFrFConstraintProjection(
    const QelMathMxNMatrix& a, const QelFrFDoubleArray& b, const QelFrFDoubleArray& x,
    double /*tolerance*/, double residualTolerance, int /*iterations*/) {
  const int m = a.GetNumberOfRows();
  const int n = a.GetNumberOfColumns();
  _Solution = std::make_unique<QelFrFDoubleArray>(n);
  _Correction = std::make_unique<QelFrFDoubleArray>(n);
  _Residual = std::make_unique<QelFrFDoubleArray>(m);
  _Multipliers = std::make_unique<QelFrFDoubleArray>(m);
  _Inverse = std::make_unique<QelMathMxNMatrix>(m, m);
  Project(a, b, x, residualTolerance);
}

void QelFrFConstraintProjection::Project(const QelMathMxNMatrix& a, const QelFrFDoubleArray& b,
                                         const QelFrFDoubleArray& x, double residualTolerance) {
  const int m = a.GetNumberOfRows();
  const int n = a.GetNumberOfColumns();
  QelFrFDoubleArray& r = *_Residual;
  bool residualsSmall = true;
  for (int i = 0; i < m; ++i) {
    double sum = -b[i];
    for (int j = 0; j < n; ++j) sum += a.GetCoef(i, j) * x[j];
    r[i] = sum;
    residualsSmall = residualsSmall && std::fabs(sum) <= residualTolerance;
  }
  QelMathMxNMatrix gram(m, m);
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k <= i; ++k) {
      double sum = 0;
      for (int j = 0; j < n; ++j) sum += a.GetCoef(i, j) * a.GetCoef(k, j);
      // Only the lower triangle is filled, the part that QelFrFSymmetricInverse reads.
      gram.SetCoef(i, k, sum);
    }
  }
  _Iterations = 1;
  // A pivot within the tolerance leaves the inverse at zero, so the multipliers and the correction
  // come out zero and the solution equals x.
  QelFrFSymmetricInverse inversion(gram, kPivotTolerance);
  *_Inverse = inversion.GetInverse();
  const QelMathMxNMatrix& inverse = *_Inverse;
  QelFrFDoubleArray& y = *_Multipliers;
  for (int i = 0; i < m; ++i) {
    double sum = 0;
    for (int k = 0; k <= i; ++k) sum += inverse.GetCoef(i, k) * r[k];
    // Beyond the diagonal the entry is read from its mirror (k, i), because (i, k) stays zero in
    // the inverse.
    for (int k = i + 1; k < m; ++k) sum += inverse.GetCoef(k, i) * r[k];
    y[i] = sum;
  }
  // With A = [1 1], b = 2 and x = (0, 0): r = -2, inverse 0.5, y = -1, correction (1, 1), solution
  // (1, 1).
  for (int j = 0; j < n; ++j) {
    double sum = 0;
    for (int i = 0; i < m; ++i) sum -= a.GetCoef(i, j) * y[i];
    (*_Correction)[j] = sum;
    (*_Solution)[j] = x[j] + sum;
  }
  // A singular A A^T leaves x where it is: that is on the constraints only when it already was.
  _Done = inversion.IsSuccessful() || residualsSmall;
}

void QelFrFConstraintProjection::Clear() {
  // The array and matrix getters dereference these pointers, so they must not be called
  // afterwards; IsDone and GetNumberOfIterations still answer.
  _Solution.reset();
  _Correction.reset();
  _Residual.reset();
  _Multipliers.reset();
  _Inverse.reset();
}

}  // namespace galvorn
