// The singular value decomposition, by the one-sided Jacobi method of Hestenes: pairs of columns
// are rotated until all are orthogonal, and their norms are then the singular values.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "platform/numerics/matrix/arrays.h"

namespace galvorn {
namespace {

using matrix::Dot;

constexpr int kMostSweeps = 60;

/// In a matrix scaled to 1, a column whose squared norm is below this is about to underflow. One
/// that has no room left to be orthogonal in shrinks at every sweep, and ends here as exactly zero.
constexpr double kVanishedSquareNorm = 1e-280;

using Columns = std::vector<std::vector<double>>;

int Length(const std::vector<double>& column) { return static_cast<int>(column.size()); }
double SquareNorm(const std::vector<double>& column) {
  return Dot(column.data(), column.data(), Length(column));
}

/// The columns of a tall matrix, times 2^exponent, which is exact.
Columns ScaledColumns(const QelMathMxNMatrix& tall, int exponent) {
  Columns columns(tall.GetNumberOfColumns(), std::vector<double>(tall.GetNumberOfRows()));
  for (int i = 0; i < tall.GetNumberOfRows(); ++i) {
    const std::span<const double> row = tall.GetRow(i);
    for (std::size_t j = 0; j < row.size(); ++j) columns[j][i] = std::ldexp(row[j], exponent);
  }
  return columns;
}

Columns Identity(int size) {
  Columns columns(size, std::vector<double>(size));
  for (int k = 0; k < size; ++k) columns[k][k] = 1;
  return columns;
}

/// Makes columns p and q of A orthogonal, and turns those of V alike. False when they already are.
bool RotatePair(Columns& a, Columns& v, std::size_t p, std::size_t q) {
  const int length = Length(a[p]);
  const double app = SquareNorm(a[p]);
  const double aqq = SquareNorm(a[q]);
  if (std::min(app, aqq) < kVanishedSquareNorm) return false;
  const double apq = Dot(a[p].data(), a[q].data(), length);
  const double rounding = 2 * std::sqrt(length) * matrix::kEpsilon;
  if (std::abs(apq) <= rounding * std::sqrt(app) * std::sqrt(aqq)) return false;

  const matrix::JacobiRotation rotation(app, aqq, apq);
  rotation.Apply(a[p].data(), a[q].data(), length);
  rotation.Apply(v[p].data(), v[q].data(), Length(v[p]));
  return true;
}

QelMathDiagnostic Orthogonalize(Columns& a, Columns& v) {
  for (int sweep = 0; sweep < kMostSweeps; ++sweep) {
    bool rotated = false;
    for (std::size_t p = 0; p < a.size(); ++p) {
      for (std::size_t q = p + 1; q < a.size(); ++q) rotated |= RotatePair(a, v, p, q);
    }
    if (!rotated) return QelMathOK;
  }
  return QelMathIterationLimit;
}

/// Makes a column unit and answers its former norm. One that has vanished becomes zero.
double NormalizeOrZero(std::vector<double>& column) {
  const double squareNorm = SquareNorm(column);
  const double norm = squareNorm < kVanishedSquareNorm ? 0 : std::sqrt(squareNorm);
  for (double& value : column) value = norm > 0 ? value / norm : 0;
  return norm;
}

/// A unit vector orthogonal to columns that are orthonormal or zero: the unit axis that they cover
/// least, without its parts along them.
std::vector<double> Complement(const Columns& columns) {
  std::vector<double> cover(columns.front().size());
  for (const auto& column : columns) {
    for (std::size_t i = 0; i < cover.size(); ++i) cover[i] += column[i] * column[i];
  }
  std::vector<double> complement(cover.size());
  complement[std::min_element(cover.begin(), cover.end()) - cover.begin()] = 1;
  for (const auto& column : columns) {
    const double along = Dot(column.data(), complement.data(), Length(column));
    matrix::AddMultiple(complement.data(), -along, column.data(), Length(column));
  }
  NormalizeOrZero(complement);
  return complement;
}

void Store(const Columns& columns, const std::vector<int>& order, int rows, QelMathMxNMatrix& out) {
  const int count = static_cast<int>(order.size());
  out.SetSize(rows, count);
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < rows; ++i) out.SetCoef(i, k, columns[order[k]][i]);
  }
}

QelMathDiagnostic DecomposeTall(const QelMathMxNMatrix& tall, QelMathMxNMatrix& u, double* w,
                                QelMathMxNMatrix& v) {
  const int rows = tall.GetNumberOfRows();
  const int count = tall.GetNumberOfColumns();
  int exponent = 0;
  std::frexp(matrix::LargestSize(tall.GetCoefs()), &exponent);
  Columns left = ScaledColumns(tall, -exponent);
  Columns right = Identity(count);
  const QelMathDiagnostic diagnostic = Orthogonalize(left, right);

  std::vector<double> norms(count);
  for (int k = 0; k < count; ++k) norms[k] = NormalizeOrZero(left[k]);
  for (int k = 0; k < count; ++k) {
    if (norms[k] == 0) left[k] = Complement(left);
  }

  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return norms[a] > norms[b]; });
  for (int k = 0; k < count; ++k) w[k] = std::ldexp(norms[order[k]], exponent);
  Store(left, order, rows, u);
  Store(right, order, count, v);
  return diagnostic;
}

}  // namespace

QelMathDiagnostic QelMathMxNMatrix::SVD(QelMathMxNMatrix& u, double* w, QelMathMxNMatrix& v) const {
  if (!matrix::AreFinite(_Coefs)) {
    QelMathMxNMatrix(_Rows, _Columns).SVD(u, w, v);
    return QelMathKO;
  }
  return _Rows >= _Columns ? DecomposeTall(*this, u, w, v) : DecomposeTall(Transposed(), v, w, u);
}

}  // namespace galvorn
