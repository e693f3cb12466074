/*
 * Implements a dense matrix of doubles held row by row in one vector, with its arithmetic,
 * products, transposition and block copies. Assignment and resizing go through `RequireShape`
 * before they alter anything, and the operations here that rewrite the whole content of an
 * existing matrix finish with `OnRewritten`. The operators that return a new matrix mostly copy
 * this one and apply the in-place operation, which also brings its shape check. Loops follow the
 * stored rows where they can.
 */
#include "galvorn/platform/numerics/matrix/dense_matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "platform/numerics/matrix/arrays.h"

namespace galvorn {

// The product is taken in `std::size_t`, since 50000 x 50000 entries would already overflow an
// int. The vector starts all zero, which the product and `Transposed` build on.
QelMathMxNMatrix::QelMathMxNMatrix(int rows, int columns)
    : _Coefs(std::size_t(QelMathCheckedSize(rows)) * QelMathCheckedSize(columns)),
      _Rows(rows),
      _Columns(columns) {}

// The sizes of the source drop to 0 along with its storage, so that it remains a consistent empty
// matrix.
QelMathMxNMatrix::QelMathMxNMatrix(QelMathMxNMatrix&& other) noexcept
    : _Coefs(std::move(other._Coefs)),
      _Rows(std::exchange(other._Rows, 0)),
      _Columns(std::exchange(other._Columns, 0)) {}

// The argument is taken by value, so a copy is complete before this matrix changes, and assigning
// a matrix to itself works. A shape that is refused leaves the old content in place, as the swap
// comes after the check.
QelMathMxNMatrix& QelMathMxNMatrix::operator=(QelMathMxNMatrix other) {
  RequireShape(other._Rows, other._Columns);
  _Coefs.swap(other._Coefs);
  _Rows = other._Rows;
  _Columns = other._Columns;
  OnRewritten();
  return *this;
}

void QelMathMxNMatrix::SetSize(int rows, int columns) {
  RequireShape(rows, columns);
  // The old coefficients are lost even when the shape stays the same.
  _Coefs.assign(std::size_t(QelMathCheckedSize(rows)) * QelMathCheckedSize(columns), 0.0);
  _Rows = rows;
  _Columns = columns;
  OnRewritten();
}

void QelMathMxNMatrix::Reset() {
  std::fill(_Coefs.begin(), _Coefs.end(), 0.0);
  OnRewritten();
}

QelMathMxNMatrix QelMathMxNMatrix::operator+(const QelMathMxNMatrix& other) const {
  QelMathMxNMatrix sum = *this;
  sum.AddScaled(other, 1);
  return sum;
}

QelMathMxNMatrix QelMathMxNMatrix::operator-(const QelMathMxNMatrix& other) const {
  QelMathMxNMatrix difference = *this;
  difference.AddScaled(other, -1);
  return difference;
}

QelMathMxNMatrix QelMathMxNMatrix::operator*(double factor) const {
  QelMathMxNMatrix product = *this;
  product *= factor;
  return product;
}

QelMathMxNMatrix QelMathMxNMatrix::operator*(const QelMathMxNMatrix& other) const {
  QelMathRequire(_Columns == other._Rows, "size of the matrix", [&] {
    return QelDescribeValue(
        "%d x %d times %d x %d: the columns of the first are not the rows of "
        "the second",
        _Rows, _Columns, other._Rows, other._Columns);
  });
  QelMathMxNMatrix product(_Rows, other._Columns);
  // Matrices of basis functions are mostly zero, often in bands. Each row of the other factor is
  // zero outside [first, last): a finite multiple of it adds zeros there, which leave a sum as it
  // is (a sum that starts at +0 is never -0), so only the stretch is added.
  const int width = other._Columns;
  std::vector<int> first(std::max(other._Rows, 0), 0), last(std::max(other._Rows, 0), 0);
  for (int k = 0; k < other._Rows; ++k) {
    const std::span<const double> row = other.GetRow(k);
    // A row (0, 3, 0, 5, 0) gives the stretch [1, 4), its inner zero included. A row of zeros
    // gives a = b = width, an empty stretch.
    int a = 0, b = width;
    while (a < b && row[a] == 0) ++a;
    while (b > a && row[b - 1] == 0) --b;
    first[k] = a;
    last[k] = b;
  }
  for (int i = 0; i < _Rows; ++i) {
    const std::span<const double> row = GetRow(i);
    // Row i of the product gathers multiples of whole rows of the other factor, so the inner loop
    // runs along contiguous memory instead of down a column.
    double* productRow = product.Data() + std::size_t(i) * width;
    for (int k = 0; k < _Columns; ++k) {
      if (row[k] == 0) continue;
      const double* otherRow = other.GetRow(k).data();
      if (std::isfinite(row[k])) {
        matrix::AddMultiple(productRow + first[k], row[k], otherRow + first[k], last[k] - first[k]);
      } else {
        matrix::AddMultiple(productRow, row[k], otherRow, width);  // 0 times it is not 0
      }
    }
  }
  return product;
}

QelMathMxNMatrix& QelMathMxNMatrix::operator*=(double factor) {
  for (double& coefficient : _Coefs) coefficient *= factor;
  OnRewritten();
  return *this;
}

void QelMathMxNMatrix::AddScaled(const QelMathMxNMatrix& other, double factor) {
  QelMathRequire(_Rows == other._Rows && _Columns == other._Columns, "size of the matrix", [&] {
    return QelDescribeValue("%d x %d is not the %d x %d of the matrix added to", other._Rows,
                            other._Columns, _Rows, _Columns);
  });
  // Equal shapes make a flat index refer to the same entry in both. Each entry is read just before
  // it is written, so `other` may be this matrix itself.
  for (std::size_t k = 0; k < _Coefs.size(); ++k) _Coefs[k] += factor * other._Coefs[k];
  OnRewritten();
}

// Reads `_Columns` values from x and writes `_Rows` values to y. The two must not overlap, because
// x is read again for each row after y has begun to change.
void QelMathMxNMatrix::Multiply(const double* x, double* y) const {
  for (int i = 0; i < _Rows; ++i) y[i] = matrix::Dot(GetRow(i).data(), x, _Columns);
}

QelMathMxNMatrix QelMathMxNMatrix::Transposed() const {
  QelMathMxNMatrix transposed(_Columns, _Rows);
  for (int i = 0; i < _Rows; ++i) {
    for (int j = 0; j < _Columns; ++j) {
      // In a 2 x 3 matrix, entry (0, 2) at offset 2 moves to (2, 0) at offset 4 of the 3 x 2
      // result.
      transposed._Coefs[transposed.Position(j, i)] = _Coefs[Position(i, j)];
    }
  }
  return transposed;
}

double QelMathMxNMatrix::Trace() const {
  double trace = 0;
  // A matrix that is not square counts its diagonal up to the shorter side, and an empty one gives
  // 0.
  for (int i = 0; i < std::min(_Rows, _Columns); ++i) trace += _Coefs[Position(i, i)];
  return trace;
}

void QelMathMxNMatrix::TransGramProduct(QelMathNxNFullSymMatrix& gram) const {
  // The cast selects the assignment of the base class, with its shape check and its `OnRewritten`.
  // A 5 x 3 matrix needs a 3 x 3 `gram`. The product is finished before `gram` is touched.
  static_cast<QelMathMxNMatrix&>(gram) = Transposed() * *this;
}

// Both ends of each range are included. A last index one below the first gives an empty block,
// which `HeldValueMap` relies on when no constraints follow the exact ones.
QelMathMxNMatrix QelMathMxNMatrix::Extract(int firstRow, int lastRow, int firstColumn,
                                           int lastColumn) const {
  QelMathRequire(
      firstRow >= 0 && lastRow < _Rows && firstColumn >= 0 && lastColumn < _Columns, "index", [&] {
        return QelDescribeValue("rows %d to %d and columns %d to %d are not within %d x %d from 0",
                                firstRow, lastRow, firstColumn, lastColumn, _Rows, _Columns);
      });
  QelMathMxNMatrix block(lastRow - firstRow + 1, lastColumn - firstColumn + 1);
  double* next = block.Data();
  for (int i = firstRow; i <= lastRow; ++i) {
    // `copy_n` returns the end of what it wrote, which is where the next row of the block starts.
    next = std::copy_n(GetRow(i).data() + firstColumn, block._Columns, next);
  }
  return block;
}

void QelMathMxNMatrix::SetSubMatrix(const QelMathMxNMatrix& block, int row, int column) {
  QelMathRequire(
      row >= 0 && block._Rows <= _Rows - row && column >= 0 && block._Columns <= _Columns - column,
      "index", [&] {
        return QelDescribeValue("a block of %d x %d at (%d, %d) is not within %d x %d from 0",
                                block._Rows, block._Columns, row, column, _Rows, _Columns);
      });
  for (int i = 0; i < block._Rows; ++i) {
    for (int j = 0; j < block._Columns; ++j) SetCoef(row + i, column + j, block.GetCoef(i, j));
  }
}

// The values are read column by column although the storage is by rows: 1 to 6 for a 2 x 3 matrix
// give the rows (1, 3, 5) and (2, 4, 6). The array must hold `rows * columns` values.
QelMathMxNFullMatrix::QelMathMxNFullMatrix(int rows, int columns, const double* values)
    : QelMathMxNMatrix(rows, columns) {
  for (int j = 0; j < columns; ++j) {
    for (int i = 0; i < rows; ++i) Data()[Position(i, j)] = *values++;
  }
}

}  // namespace galvorn
