#include "dense_solvers.h"

#include <algorithm>
#include <cmath>
#include <span>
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
      _Factor(std::make_unique<QelFrFPooledMatrix>(a)) {
  Solve(a, b, tolerance);
}

void QelFrFHouseholderLeastSquare::Release() {
  _Solution.reset();
  _Factor.reset();
}

namespace {

/// The columns that a reflection changes in one matrix stored row by row: entry (i, c_q) is at
/// base + i stride + c_q.
struct ColumnSet {
  double* base;
  std::size_t stride;
  const int* columns;
  int count;
};

/// Calls `step.operator()<N>(q)` for the columns from q in blocks of eight, then once for the rest,
/// so that each block's loops have a fixed length.
template <class Step>
void ByBlocksOfEight(int count, Step step) {
  int q = 0;
  for (; q + 8 <= count; q += 8) step.template operator()<8>(q);
  switch (count - q) {
    case 7:
      return step.template operator()<7>(q);
    case 6:
      return step.template operator()<6>(q);
    case 5:
      return step.template operator()<5>(q);
    case 4:
      return step.template operator()<4>(q);
    case 3:
      return step.template operator()<3>(q);
    case 2:
      return step.template operator()<2>(q);
    case 1:
      return step.template operator()<1>(q);
    default:
      return;
  }
}

/// f_q -= sum over the rows first + i of v_i t(first + i, c_q), for the N columns from q. Each sum
/// runs in the order of its rows, as the plain algorithm has it; the N sums run side by side, since
/// one alone would wait at every row for the addition before.
template <int N>
void SubtractProductsOf(const ColumnSet& t, int first, std::span<const double> v, int q,
                        double* f) {
  const std::size_t stride = t.stride;
  const std::size_t rows = v.size();
  const double* row = t.base + first * stride;
  const double* reflected = v.data();
  int columns[N];
  double sums[N];
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) columns[k] = t.columns[q + k], sums[k] = f[q + k];
  for (std::size_t i = 0; i < rows; ++i, row += stride) {
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) sums[k] -= reflected[i] * row[columns[k]];
  }
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) f[q + k] = sums[k];
}

/// The same for all the columns, by eight and then the rest in one pass.
void SubtractProducts(const ColumnSet& t, int first, std::span<const double> v, double* f) {
  ByBlocksOfEight(t.count, [&]<int N>(int q) { SubtractProductsOf<N>(t, first, v, q, f); });
}

/// t(first + i, c_q) += v_i f_q for the rows after the first, for the N columns from q, in one
/// pass down the rows.
template <int N>
void AddProductsOf(const ColumnSet& t, int first, std::span<const double> v, int q,
                   const double* f) {
  const std::size_t stride = t.stride;
  const std::size_t rows = v.size();
  double* row = t.base + (first + 1) * stride;
  const double* reflected = v.data();
  int columns[N];
  double factors[N];
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) columns[k] = t.columns[q + k], factors[k] = f[q + k];
  for (std::size_t i = 1; i < rows; ++i, row += stride) {
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) row[columns[k]] += reflected[i] * factors[k];
  }
}

/// The same for all the columns, by eight and then the rest.
void AddProducts(const ColumnSet& t, int first, std::span<const double> v, const double* f) {
  ByBlocksOfEight(t.count, [&]<int N>(int q) { AddProductsOf<N>(t, first, v, q, f); });
}

/// One reflection on the columns of a matrix: f = (alpha t_first - sum of v_i t_i) / h, then
/// t_first -= f (alpha - a0) and t_i += v_i f below, v being the reflected column from row
/// `first`, whose entry `first` is a0.
void Reflect(const ColumnSet& t, int first, std::span<const double> v, double alpha, double a0,
             double h, std::vector<double>& f) {
  f.resize(t.count);
  double* factors = f.data();
  double* row = t.base + first * t.stride;
  const int* columns = t.columns;
  const int count = t.count;
  for (int q = 0; q < count; ++q) factors[q] = alpha * row[columns[q]];
  SubtractProducts(t, first, v, factors);
  for (int q = 0; q < count; ++q) {
    factors[q] /= h;
    row[columns[q]] -= factors[q] * (alpha - a0);
  }
  AddProducts(t, first, v, factors);
}

}  // namespace

/// R is reduced in place, row by row in the factor's storage. A reflection changes several
/// columns in one pass down its rows, and each column sees the operations of the plain algorithm
/// in their order: the same bits, with independent sums side by side.
void QelFrFHouseholderLeastSquare::Solve(const QelMathMxNMatrix& a, const QelMathMxNMatrix& b,
                                         double tolerance) {
  const int m = a.GetNumberOfRows();
  const int n = a.GetNumberOfColumns();
  const int k = b.GetNumberOfColumns();
  if (b.GetNumberOfRows() != m || n > m) return;
  double* r = _Factor->Data();
  const auto at = [&](int row, int column) -> double& { return r[std::size_t(row) * n + column]; };
  const std::span<const double> right = b.GetCoefs();
  std::vector<double> y(right.begin(), right.end());  // m x k, row by row

  // Rows where each column may not be zero: none outside [firstRow, lastRow]. A reflection
  // writes rows j to its last, so the bounds follow it.
  std::vector<int> firstRows(n, m);
  std::vector<int> lastRows(n, -1);
  int* firstRow = firstRows.data();
  int* lastRow = lastRows.data();
  for (int j = 0; j < n; ++j) {
    int first = 0;
    while (first < m && at(first, j) == 0) ++first;
    int last = m - 1;
    while (last >= first && at(last, j) == 0) --last;
    if (first < m) firstRow[j] = first, lastRow[j] = last;
  }
  std::vector<int> changed;
  changed.reserve(n);
  std::vector<int> rhsColumns(k);
  for (int c = 0; c < k; ++c) rhsColumns[c] = c;
  std::vector<double> f;
  f.reserve(n + k);
  std::vector<double> reflected(m);
  double* column = reflected.data();
  for (int j = 0; j < n; ++j) {
    int last = std::max(lastRow[j], j);
    while (last > j && at(last, j) == 0) --last;
    // v is column j on rows j to last; its entry j is a0 until the reflection is done.
    const std::span<const double> v(column, std::size_t(last - j + 1));
    double squared = 0;
    for (int i = j; i <= last; ++i) {
      const double entry = at(i, j);
      column[i - j] = entry;
      squared += entry * entry;
    }
    const double sigma = std::sqrt(squared);
    const double a0 = at(j, j);
    const double alpha = a0 >= 1e-15 ? -sigma : sigma;
    if (std::fabs(alpha) <= tolerance) return;
    const double h = squared - alpha * a0;
    // A column still zero on rows j to last is left as it is: the step would add zeros.
    changed.clear();
    for (int c = j + 1; c < n; ++c) {
      if (firstRow[c] <= last) changed.push_back(c);
    }
    Reflect({r, std::size_t(n), changed.data(), static_cast<int>(changed.size())}, j, v, alpha, a0,
            h, f);
    Reflect({y.data(), std::size_t(k), rhsColumns.data(), k}, j, v, alpha, a0, h, f);
    for (const int c : changed) {
      firstRow[c] = std::min(firstRow[c], j);
      lastRow[c] = std::max(lastRow[c], last);
    }
    at(j, j) = alpha;
  }
  // X has the layout of Y, n x k row by row, and is written in place.
  double* x = _Solution->Data();
  const double* reduced = y.data();
  for (int c = 0; c < k; ++c) {
    for (int i = n - 1; i >= 0; --i) {
      double sum = reduced[std::size_t(i) * k + c];
      for (int l = i + 1; l < n; ++l) sum -= x[std::size_t(l) * k + c] * at(i, l);
      x[std::size_t(i) * k + c] = sum / at(i, i);
    }
  }
  _Success = true;
}

}  // namespace galvorn
