/*
 * Stores a symmetric band matrix as the rows of its lower triangle, and multiplies, solves and
 * inverts with it. ShapeOf gives the layout and Position the place of a coefficient, which both
 * halves share. Solving and inverting use a Cholesky factor kept in _Cache, so code that changes
 * coefficients must also clear isCurrent, or the next solution would come from the old factor. The
 * determinant takes another path, a pivoted elimination on a wider copy, which does not need the
 * matrix to be positive definite.
 */
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <utility>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "platform/numerics/matrix/arrays.h"
#include "platform/numerics/matrix/cholesky.h"

namespace galvorn {
namespace {

using matrix::Triangle;

/// A band wider than the matrix is stored no wider than it.
Triangle ShapeOf(const QelMathNxNBandSymMatrix& a) {
  return Triangle::Band(a.GetSize(), std::min(a.GetBandWidth(), a.GetSize()));
}

/// Gaussian elimination with scaled partial pivoting on a band, row for row as the dense one runs:
/// a pivot is sought among the `lower` rows below, and the swaps widen the rows above the diagonal
/// to `lower` + `upper` columns. Position p keeps the columns p - lower to p + lower + upper.
class BandElimination {
 public:
  // Rows are copied with both halves, and the places to the right stay 0 until swaps and
  // elimination fill them. A width of 3 gives `_Lower` 2 and 7 columns: 2 before the diagonal, the
  // diagonal itself and 4 after it.
  explicit BandElimination(const QelMathNxNBandSymMatrix& a)
      : _Size(a.GetSize()),
        _Lower(std::min(a.GetBandWidth(), a.GetSize()) - 1),
        _Length(3 * _Lower + 1),
        _Coefs(std::size_t(_Size) * _Length, 0.0),
        _RowSizes(_Size, 0.0) {
    for (int i = 0; i < _Size; ++i) {
      for (int j = std::max(0, i - _Lower); j <= std::min(_Size - 1, i + _Lower); ++j) {
        At(i, j) = a.GetCoef(i, j);
      }
      _RowSizes[i] = matrix::LargestSize(
          {&At(i, std::max(0, i - _Lower)),
           std::size_t(std::min(_Size - 1, i + _Lower) - std::max(0, i - _Lower) + 1)});
    }
  }

  // Multiplies the pivots and changes the sign for each swap; an empty matrix gives 1. For (0 1; 1
  // 0), step 0 swaps the rows and takes pivot 1, step 1 takes pivot 1, and the result is -1.
  double Determinant() {
    double determinant = 1;
    for (int k = 0; k < _Size; ++k) {
      const int best = PivotRow(k);
      if (best != k) {
        SwapRows(k, best);
        determinant = -determinant;
      }
      const double pivot = At(k, k);
      // PivotRow found nothing larger, so the column is 0 from the diagonal down and the matrix is
      // singular.
      if (pivot == 0) return 0;
      determinant *= pivot;
      Eliminate(k);
    }
    return determinant;
  }

 private:
  double& At(int row, int column) {
    return _Coefs[std::size_t(row) * _Length + (column - row + _Lower)];
  }
  // Measuring an entry against its own row keeps a row from winning by its scale alone. A row of
  // zeros counts as 0, which avoids a division by 0.
  double ScaledSize(int row, int column) {
    return _RowSizes[row] > 0 ? std::abs(At(row, column)) / _RowSizes[row] : 0;
  }
  /// The last column that a row at or below position k can hold at step k.
  int LastColumn(int k) const { return std::min(_Size - 1, k + 2 * _Lower); }

  int PivotRow(int k) {
    int best = k;
    for (int i = k + 1; i <= std::min(_Size - 1, k + _Lower); ++i) {
      if (ScaledSize(i, k) > ScaledSize(best, k)) best = i;
    }
    return best;
  }

  void SwapRows(int k, int other) {
    // Columns before k are left alone, because no later step reads them. The row sizes must move
    // along, as PivotRow looks them up by position.
    for (int j = k; j <= LastColumn(k); ++j) std::swap(At(k, j), At(other, j));
    std::swap(_RowSizes[k], _RowSizes[other]);
  }

  void Eliminate(int k) {
    const int count = LastColumn(k) - k;
    for (int i = k + 1; i <= std::min(_Size - 1, k + _Lower); ++i) {
      const double factor = At(i, k) / At(k, k);
      if (factor != 0) matrix::AddMultiple(&At(i, k + 1), -factor, &At(k, k + 1), count);
    }
  }

  int _Size;
  int _Lower;   // the rows below the diagonal that can hold a pivot
  int _Length;  // the columns kept for a position
  std::vector<double> _Coefs;
  std::vector<double> _RowSizes;  // the largest entry of each row, as the rows were given
};

}  // namespace

QelMathNxNBandSymMatrix::QelMathNxNBandSymMatrix(const QelMathNxNFullSymMatrix& full) {
  const int size = full.GetSize();
  int width = 1;
  for (int i = 0; i < size; ++i) {
    // Scans from the left, and only beyond the width found so far, so the first non-zero entry is
    // the farthest one of its row. If (3, 1) is the only one below the diagonal, the width becomes
    // 3.
    for (int j = 0; j < i - width + 1; ++j) {
      if (full.GetCoef(i, j) != 0) {
        width = i - j + 1;
        break;
      }
    }
  }
  SetSize(size, width);
  for (int i = 0; i < size; ++i) {
    for (int j = std::max(0, i - width + 1); j <= i; ++j)
      _Coefs[Position(i, j)] = full.GetCoef(i, j);
  }
}

void QelMathNxNBandSymMatrix::SetSize(int size, int width) {
  // An empty matrix may have width 0. The width is kept as given even above the size, while the
  // storage is cut to the size: size 3 with width 5 takes 9 places.
  QelMathRequire(size >= 0 && width >= std::min(size, 1), "size", [&] {
    return QelDescribeValue("%d of width %d: the size may not be below 0, nor the width below 1",
                            size, width);
  });
  _Coefs.assign(std::size_t(size) * std::min(width, size), 0.0);
  _Size = size;
  _Width = width;
  _Cache.isCurrent = false;
}

bool QelMathNxNBandSymMatrix::IsInBand(int row, int column) const {
  QelMathCheckIndex(row, _Size);
  QelMathCheckIndex(column, _Size);
  return std::abs(row - column) < _Width;
}

std::size_t QelMathNxNBandSymMatrix::Position(int row, int column) const {
  return ShapeOf(*this).Row(std::max(row, column)) + std::min(row, column);
}

double QelMathNxNBandSymMatrix::GetCoef(int row, int column) const {
  return IsInBand(row, column) ? _Coefs[Position(row, column)] : 0;
}

void QelMathNxNBandSymMatrix::SetCoef(int row, int column, double value) {
  // There is no place to store a value outside the band, so 0 is accepted without effect and
  // anything else raises.
  if (!IsInBand(row, column)) {
    QelMathRequire(value == 0, "coefficient outside the band", [&] {
      return QelDescribeValue("%s at (%d, %d) is not 0, outside the band of width %d",
                              QelNumberText(value).c_str(), row, column, ShapeOf(*this).width);
    });
    return;
  }
  _Coefs[Position(row, column)] = value;
  _Cache.isCurrent = false;
}

void QelMathNxNBandSymMatrix::AddBlock(int first, int count, const double* block) {
  const Triangle shape = ShapeOf(*this);
  // A count within the band width keeps the farthest pair, count - 1 apart, inside the band. The
  // block is given row by row, and its lower triangle is what is read.
  QelMathRequire(first >= 0 && count >= 0 && first + count <= _Size && count <= shape.width,
                 "block of the matrix", [&] {
                   return QelDescribeValue(
                       "%d rows from %d are not within the size %d and the band width %d", count,
                       first, _Size, shape.width);
                 });
  for (int i = 0; i < count; ++i) {
    double* row = &_Coefs[shape.Row(first + i) + first];
    const double* values = block + std::size_t(i) * count;
    for (int j = 0; j <= i; ++j) row[j] += values[j];
  }
  _Cache.isCurrent = false;
}

double QelMathNxNBandSymMatrix::Trace() const {
  double trace = 0;
  for (int i = 0; i < _Size; ++i) trace += _Coefs[Position(i, i)];
  return trace;
}

QelMathNxNBandSymMatrix& QelMathNxNBandSymMatrix::operator*=(double factor) {
  for (double& coefficient : _Coefs) coefficient *= factor;
  _Cache.isCurrent = false;
  return *this;
}

void QelMathNxNBandSymMatrix::AddScaled(const QelMathNxNBandSymMatrix& other, double factor) {
  QelRequireEqual(other._Size, _Size, "size of the matrix", "the size of the matrix added to");
  const Triangle shape = ShapeOf(other);
  const Triangle mine = ShapeOf(*this);
  // If the other band is no wider, its entries all have a place here and are added directly. A
  // wider one goes entry by entry through AddToCoef, since `mine` has no place for the outer
  // entries.
  if (shape.width <= mine.width) {
    for (int i = 0; i < _Size; ++i) {
      for (int j = shape.FirstColumn(i); j <= i; ++j) {
        _Coefs[mine.Row(i) + j] += factor * other._Coefs[shape.Row(i) + j];
      }
    }
    _Cache.isCurrent = false;
    return;
  }
  for (int i = 0; i < _Size; ++i) {
    for (int j = shape.FirstColumn(i); j <= i; ++j) AddToCoef(i, j, factor * other.GetCoef(i, j));
  }
}

// A stored row serves twice: as row i up to the diagonal, and as column i above it, added to
// results already begun. For (2 1; 1 3) and x = (1, 2), y[0] starts as 2, then y[1] = 1 + 6 = 7
// and y[0] = 2 + 2 = 4. Since y is written while x is still being read, the two may not overlap.
void QelMathNxNBandSymMatrix::Multiply(const double* x, double* y) const {
  const Triangle shape = ShapeOf(*this);
  for (int i = 0; i < _Size; ++i) {
    const int first = shape.FirstColumn(i);
    const double* row = &_Coefs[Position(i, first)];
    y[i] = matrix::Dot(row, x + first, i - first + 1);
    matrix::AddMultiple(y + first, x[i], row, i - first);
  }
}

double QelMathNxNBandSymMatrix::Determinant() const { return BandElimination(*this).Determinant(); }

QelMathDiagnostic QelMathNxNBandSymMatrix::Cholesky(QelMathNxNBandSymMatrix& factor,
                                                    const int* mask) const {
  factor._Coefs = _Coefs;
  factor._Size = _Size;
  factor._Width = _Width;
  factor._Cache.isCurrent = false;
  return matrix::Factorize(ShapeOf(factor), factor._Coefs, mask);
}

QelMathDiagnostic QelMathNxNBandSymMatrix::SolveCholesky(
    double* b, const int* mask, const QelMathNxNBandSymMatrix* factor) const {
  const Triangle shape = ShapeOf(*this);
  // A given factor is used as it is and may have its own width; the cache is then left alone.
  // Otherwise the factor for this mask is obtained through the cache.
  const double* lower =
      factor ? factor->_Coefs.data() : matrix::CachedFactor(shape, _Coefs, mask, _Cache);
  return matrix::SolveMasked(shape, _Coefs.data(), factor ? ShapeOf(*factor) : shape, lower, mask,
                             b);
}

QelMathDiagnostic QelMathNxNBandSymMatrix::SolveCholeskyColumns(
    double* b, int columns, const int* mask, const QelMathNxNBandSymMatrix* factor) const {
  const Triangle shape = ShapeOf(*this);
  const double* lower =
      factor ? factor->_Coefs.data() : matrix::CachedFactor(shape, _Coefs, mask, _Cache);
  return matrix::SolveMaskedColumns(shape, _Coefs.data(), factor ? ShapeOf(*factor) : shape, lower,
                                    mask, b, columns);
}

QelMathDiagnostic QelMathNxNBandSymMatrix::InverseCholesky(QelMathNxNFullSymMatrix& inverse) const {
  // The result is a full matrix because the inverse of a band matrix is in general not banded.
  const Triangle shape = ShapeOf(*this);
  return matrix::InvertFactored(shape, matrix::CachedFactor(shape, _Coefs, nullptr, _Cache),
                                inverse);
}

}  // namespace galvorn
