#include "dense_solvers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace galvorn {

QelFrFSymmetricInverse::QelFrFSymmetricInverse(const QelMathMxNMatrix& matrix,
                                               double pivotTolerance) {
  const int n = matrix.GetNumberOfRows();
  _Inverse = std::make_unique<QelFrFPooledMatrix>(n, n);
  QelMathMxNMatrix l(n, n);
  std::vector<double> d(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      double sum = matrix.GetCoef(i, j);
      for (int k = 0; k < j; ++k) sum -= l.GetCoef(j, k) * l.GetCoef(i, k) * d[k];
      l.SetCoef(i, j, sum / d[j]);
    }
    double pivot = matrix.GetCoef(i, i);
    for (int k = 0; k < i; ++k) pivot -= l.GetCoef(i, k) * l.GetCoef(i, k) * d[k];
    d[i] = pivot;
    _Determinant *= pivot;
    if (std::fabs(pivot) <= pivotTolerance) return;
    l.SetCoef(i, i, 1.0);
  }
  // L^-1 in place, row by row: each row needs only the rows above, already inverted.
  if (n > 0) l.SetCoef(0, 0, 1.0 / l.GetCoef(0, 0));
  for (int i = 1; i < n; ++i) {
    for (int c = 0; c < i; ++c) {
      double sum = 0;
      for (int k = c; k < i; ++k) sum += l.GetCoef(i, k) * l.GetCoef(k, c);
      l.SetCoef(i, c, -sum / l.GetCoef(i, i));
    }
    l.SetCoef(i, i, 1.0 / l.GetCoef(i, i));
  }
  // S = L^-T D^-1 L^-1, lower triangle.
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      double sum = 0;
      for (int k = i; k < n; ++k) sum += l.GetCoef(k, i) * l.GetCoef(k, j) / d[k];
      _Inverse->SetCoef(i, j, sum);
    }
  }
  _Success = true;
}

QelFrFHouseholderLeastSquare::QelFrFHouseholderLeastSquare(const QelMathMxNMatrix& a,
                                                           const QelMathMxNMatrix& b,
                                                           double tolerance)
    : _Solution(
          std::make_unique<QelFrFPooledMatrix>(a.GetNumberOfColumns(), b.GetNumberOfColumns())),
      _Factor(std::make_unique<QelFrFPooledMatrix>(a.GetNumberOfRows(), a.GetNumberOfColumns())) {
  Solve(a, b, tolerance);
}

void QelFrFHouseholderLeastSquare::Release() {
  _Solution.reset();
  _Factor.reset();
}

void QelFrFHouseholderLeastSquare::Solve(const QelMathMxNMatrix& a, const QelMathMxNMatrix& b,
                                         double tolerance) {
  const int m = a.GetNumberOfRows();
  const int n = a.GetNumberOfColumns();
  const int k = b.GetNumberOfColumns();
  // Column-major copies, so that a reflection runs down contiguous columns.
  std::vector<double> r(std::size_t(m) * n);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) r[std::size_t(j) * m + i] = a.GetCoef(i, j);
  }
  const auto writeFactor = [&] {
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) _Factor->SetCoef(i, j, r[std::size_t(j) * m + i]);
    }
  };
  if (b.GetNumberOfRows() != m || n > m) return writeFactor();
  std::vector<double> y(std::size_t(m) * k);
  for (int i = 0; i < m; ++i) {
    for (int c = 0; c < k; ++c) y[std::size_t(c) * m + i] = b.GetCoef(i, c);
  }

  // Reflects one column (of R beyond j, or of the right-hand side) by the reflection of column j,
  // whose vector is zero below row `last`: a banded basis stays cheap, with the same bits.
  const auto reflect = [&](double* target, const double* v, int j, int last, double alpha,
                           double a0, double h) {
    double f = alpha * target[j];
    for (int i = j; i <= last; ++i) f -= v[i] * target[i];
    f /= h;
    target[j] -= f * (alpha - a0);
    for (int i = j + 1; i <= last; ++i) target[i] += v[i] * f;
  };
  // The first row where each column is not zero.
  std::vector<int> firstRow(n, m);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) {
      if (r[std::size_t(j) * m + i] != 0) {
        firstRow[j] = i;
        break;
      }
    }
  }
  for (int j = 0; j < n; ++j) {
    double* column = r.data() + std::size_t(j) * m;
    int last = m - 1;
    while (last > j && column[last] == 0) --last;
    double squared = 0;
    for (int i = j; i <= last; ++i) squared += column[i] * column[i];
    const double sigma = std::sqrt(squared);
    const double a0 = column[j];
    const double alpha = a0 >= 1e-15 ? -sigma : sigma;
    if (std::fabs(alpha) <= tolerance) return writeFactor();
    const double h = squared - alpha * a0;
    for (int c = j + 1; c < n; ++c) {
      // A column still zero on rows j to last is left as it is: the step would add zeros.
      if (firstRow[c] > last) continue;
      reflect(r.data() + std::size_t(c) * m, column, j, last, alpha, a0, h);
      firstRow[c] = std::min(firstRow[c], j);
    }
    for (int c = 0; c < k; ++c)
      reflect(y.data() + std::size_t(c) * m, column, j, last, alpha, a0, h);
    column[j] = alpha;
  }
  writeFactor();
  QelFrFPooledMatrix& x = *_Solution;
  for (int c = 0; c < k; ++c) {
    const double* rhs = y.data() + std::size_t(c) * m;
    for (int i = n - 1; i >= 0; --i) {
      double sum = rhs[i];
      for (int l = i + 1; l < n; ++l) sum -= x.GetCoef(l, c) * r[std::size_t(l) * m + i];
      x.SetCoef(i, c, sum / r[std::size_t(i) * m + i]);
    }
  }
  _Success = true;
}

}  // namespace galvorn
