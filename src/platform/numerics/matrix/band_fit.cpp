// The weighted, constrained normal equations of the band matrix of a fit.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "platform/numerics/matrix/arrays.h"
#include "platform/numerics/matrix/cholesky.h"
#include "platform/numerics/matrix/held_values.h"

namespace galvorn {
namespace {

using matrix::AddMultiple;
using matrix::Triangle;

constexpr int kCoordinates = 3;

/// Where the entries (conditions or unknowns) of a raw array lie.
struct ArrayLayout {
  std::ptrdiff_t entries;
  std::ptrdiff_t stride;

  // A stride of 0 means packed entries. With 4 entries of 3 values, At(1, 2) is (1 * 4 + 2) * 3 =
  // 18. Blocks follow each other without a gap, so At(0, 6) is 18 as well; the finiteness test in
  // Solve relies on that.
  ArrayLayout(int entryCount, int values, int blocks, int givenStride = 0)
      : entries(entryCount), stride(givenStride == 0 ? values : givenStride) {
    QelMathRequire(values >= 0 && blocks >= 0 && stride >= values, "size", [&] {
      return QelDescribeValue(
          "%d values, %d blocks and a stride of %td are not 0 or more with a stride of at least "
          "the values",
          values, blocks, stride);
    });
  }

  std::ptrdiff_t At(int block, int entry) const { return (block * entries + entry) * stride; }
};

/// A grid seen as a raw array, in one direction.
struct GridView {
  bool alongU;
  int curves;
  // Along u, a whole row of the grid is one entry; along v, each row is a block of points. With 4
  // rows and 5 columns, u gives 1 block of 4 entries of 15 values, and v gives 4 blocks of 5
  // entries of 3 values.
  int values;
  int blocks;

  /// Raises unless each curve of the grid has that many entries.
  GridView(const QelMathGridOfPoints& grid, int direction, int entries)
      : alongU(direction == QelMathMxNBandMatrix::kAlongU),
        curves(alongU ? grid.GetNumberOfColumns() : grid.GetNumberOfRows()),
        values(alongU ? kCoordinates * curves : kCoordinates),
        blocks(alongU ? 1 : curves) {
    QelMathRequire(alongU || direction == QelMathMxNBandMatrix::kAlongV, "direction", [&] {
      return QelDescribeValue("%d is not %d, along u, or %d, along v", direction,
                              int(QelMathMxNBandMatrix::kAlongU),
                              int(QelMathMxNBandMatrix::kAlongV));
    });
    QelRequireEqual(alongU ? grid.GetNumberOfRows() : grid.GetNumberOfColumns(), entries,
                    "size of the grid", "the entries of the matrix along that direction");
  }

  /// Gives a grid as many curves, of that many entries.
  void Resize(QelMathGridOfPoints& grid, int entries) const {
    grid.SetSize(alongU ? entries : curves, alongU ? curves : entries);
  }
};

void RequireCount(const QelMathSetOfPoints& set, int count) {
  QelRequireEqual(set.GetNumberOfElements(), count, "size of the set", "the size the matrix reads");
}

}  // namespace

// Sums factor * weight * a * a^T over the chosen columns a and stores the lower triangle. The
// weights and the mask are those of this matrix, and TransMultiply must see the same ones for the
// two sides of the equations to match.
void QelMathMxNBandMatrix::TransGramProduct(QelMathMxNBandMatrix& gram, double factor,
                                            int firstColumn, int lastColumn) const {
  QelMathRequire(
      !_Symmetric && &gram != this, "layout",
      "a symmetric matrix, or the Gram matrix itself, where a rectangular one is needed");
  const int end = lastColumn == -1 ? _Columns : lastColumn + 1;
  QelMathRequire(firstColumn >= 0 && firstColumn <= end && end <= _Columns, "index", [&] {
    return QelDescribeValue("columns %d to %d are not within the %d columns from 0", firstColumn,
                            end - 1, _Columns);
  });

  // SetSize zeroes `gram` and marks its cached factor as stale, which covers the direct writes
  // below. A band of at least 1 leaves a diagonal for the held unknowns.
  gram.SetSize(_Rows, std::max(_Band, 1));
  // Column i of the symmetric layout holds rows i - band + 1 to i, so it serves as row i of the
  // lower triangle.
  const Triangle shape = Triangle::Band(_Rows, gram._Band);
  for (int j = firstColumn; j < end; ++j) {
    const Column a = GetColumn(j);
    const double weight = factor * GetWeight(j);
    for (int i = a.first; i < a.end; ++i) {
      AddMultiple(&gram._Coefs[shape.Row(i) + a.first], weight * a[i], a.coefs, i - a.first + 1);
    }
  }

  // This follows the sums because they include the held unknowns. The rows and columns of those
  // become the ones of the identity, so that Solve returns a held right-hand side unchanged.
  for (int i = 0; i < _Rows; ++i) {
    for (int k = shape.FirstColumn(i); k <= i; ++k) {
      if (IsHeld(i) || IsHeld(k)) gram._Coefs[shape.Row(i) + k] = i == k ? 1 : 0;
    }
  }
}

// Takes the held unknowns from the constraint conditions alone: `map` turns the data of the
// constraints into held values. They are added to `out`, which must be clear, and `stride` applies
// to `data` but not to `out`.
void QelMathMxNBandMatrix::SetHeldValues(const double* data, double* out, int values, int blocks,
                                         int stride) const {
  std::vector<int> heldRows;
  for (int i = 0; i < _Rows; ++i) {
    if (IsHeld(i)) heldRows.push_back(i);
  }
  const int held = static_cast<int>(heldRows.size());
  const int count = static_cast<int>(_ConstraintColumns.size());
  if (held == 0) return;

  QelMathMxNMatrix constraints(count, held);
  for (int c = 0; c < count; ++c) {
    for (int h = 0; h < held; ++h) {
      constraints.SetCoef(c, h, GetCoef(heldRows[h], _ConstraintColumns[c]));
    }
  }
  const QelMathMxNMatrix map = matrix::HeldValueMap(constraints);

  const ArrayLayout conditions(_Columns, values, blocks, stride);
  const ArrayLayout unknowns(_Rows, values, blocks);
  for (int block = 0; block < blocks; ++block) {
    for (int h = 0; h < held; ++h) {
      for (int c = 0; c < count; ++c) {
        AddMultiple(out + unknowns.At(block, heldRows[h]), map.GetCoef(h, c),
                    data + conditions.At(block, _ConstraintColumns[c]), values);
      }
    }
  }
}

// `data` is that of the condition; `out` is the whole block, with its held values in place.
void QelMathMxNBandMatrix::AddCondition(int column, const double* data, double* out,
                                        int values) const {
  // A free unknown i receives weight * a[i] * (data - the sum of a[h] * x[h] over the held h).
  // With a = (1, 2), weight 1, data 10 and the second unknown held at 3, the first one gets 10 - 2
  // * 3 = 4.
  const Column a = GetColumn(column);
  const auto unknown = [&](int row) { return out + std::ptrdiff_t(row) * values; };
  for (int i = a.first; i < a.end; ++i) {
    if (!IsHeld(i)) AddMultiple(unknown(i), GetWeight(column) * a[i], data, values);
  }
  // Held rows are read here as values and skipped as targets, so they stay intact for the next
  // conditions.
  for (int held = a.first; held < a.end; ++held) {
    if (!IsHeld(held)) continue;
    for (int i = a.first; i < a.end; ++i) {
      if (IsHeld(i)) continue;
      AddMultiple(unknown(i), -GetWeight(column) * a[i] * a[held], unknown(held), values);
    }
  }
}

void QelMathMxNBandMatrix::TransMultiply(const double* data, double* out, int values, int blocks,
                                         int /*reserved*/, int stride) const {
  QelMathRequire(!_Symmetric, "layout", "symmetric, where a rectangular matrix is needed");
  const ArrayLayout conditions(_Columns, values, blocks, stride);
  const ArrayLayout unknowns(_Rows, values, blocks);
  // The order matters: clear, place the held values, then add the conditions, which read those
  // values from `out`. Since `out` is cleared first, it may not overlap `data`.
  std::fill_n(out, unknowns.At(blocks, 0), 0.0);
  SetHeldValues(data, out, values, blocks, stride);
  for (int block = 0; block < blocks; ++block) {
    for (int j = 0; j < _Columns; ++j) {
      AddCondition(j, data + conditions.At(block, j), out + unknowns.At(block, 0), values);
    }
  }
}

void QelMathMxNBandMatrix::TransMultiply(const QelMathSetOfPoints& data,
                                         QelMathSetOfPoints& out) const {
  // Sizing and clearing `out` would destroy the data, so a copy is read when both are the same
  // object.
  if (&data == &out) return TransMultiply(QelMathSetOfPoints(data), out);
  RequireCount(data, _Columns);
  out.SetNumberOfElements(_Rows);
  TransMultiply(data.GetCoords(), out.GetCoords(), kCoordinates);
}

void QelMathMxNBandMatrix::TransMultiply(const QelMathGridOfPoints& data, QelMathGridOfPoints& out,
                                         int direction, int /*reserved*/) const {
  if (&data == &out) return TransMultiply(QelMathGridOfPoints(data), out, direction);
  const GridView view(data, direction, _Columns);
  view.Resize(out, _Rows);
  TransMultiply(data.GetCoords(), out.GetCoords(), view.values, view.blocks);
}

// Solves in place and returns 1, or 0 when the matrix has no usable factor or a value of x is not
// finite. Both are tested before the first substitution, so a result of 0 leaves x as it was
// given.
int QelMathMxNBandMatrix::Solve(double* x, int values, int blocks, int stride) const {
  QelMathRequire(_Symmetric, "layout", "rectangular, where a symmetric matrix is needed");
  const ArrayLayout unknowns(_Rows, values, blocks, stride);
  // With band 0 no coefficient is stored, so the system can be solved just when it has no rows.
  if (_Band == 0) return _Rows == 0;

  const Triangle shape = Triangle::Band(_Rows, _Band);
  // The storage can be longer than the matrix, because it grows but does not shrink, so the span
  // ends with the last row in use.
  const std::span<const double> coefs(_Coefs.data(), std::size_t(_Rows) * _Band);
  const double* factor = matrix::CachedFactor(shape, coefs, nullptr, _Cache);
  if (!matrix::IsFactor(shape, factor)) return 0;
  for (int entry = 0; entry < blocks * _Rows; ++entry) {
    if (!matrix::AreFinite({x + unknowns.At(0, entry), std::size_t(values)})) return 0;
  }

  for (int block = 0; block < blocks; ++block) {
    matrix::Substitute(shape, factor, x + unknowns.At(block, 0), values, unknowns.stride);
  }
  return 1;
}

int QelMathMxNBandMatrix::Solve(QelMathSetOfPoints& x) const {
  RequireCount(x, _Rows);
  return Solve(x.GetCoords(), kCoordinates);
}

int QelMathMxNBandMatrix::Solve(QelMathGridOfPoints& x, int direction) const {
  const GridView view(x, direction, _Rows);
  return Solve(x.GetCoords(), view.values, view.blocks);
}

int QelMathMxNBandMatrix::CountConditions(int first, int count) const {
  // A count of -1 takes all conditions from `first` on: 6 of them for 10 columns and a first of 4.
  // A first beyond the columns gives a negative count, which the check refuses.
  if (count == -1) count = _Columns - first;
  QelMathRequire(first >= 0 && count >= 0 && count <= _Columns - first, "index", [&] {
    return QelDescribeValue("%d conditions from %d are not within the %d columns from 0", count,
                            first, _Columns);
  });
  return count;
}

// Weights and held unknowns play no part here: a product is the plain sum of a[i] * x[i]. The
// first chosen condition lands at entry 0 of `out`, whatever its column.
void QelMathMxNBandMatrix::Multiply(const double* x, double* out, int values, int blocks,
                                    int firstCondition, int count) const {
  count = CountConditions(firstCondition, count);
  const ArrayLayout unknowns(_Rows, values, blocks);
  const ArrayLayout conditions(count, values, blocks);
  std::fill_n(out, conditions.At(blocks, 0), 0.0);
  for (int block = 0; block < blocks; ++block) {
    for (int k = 0; k < count; ++k) {
      const int j = firstCondition + k;
      const Column a = GetColumn(j);
      double* product = out + conditions.At(block, k);
      for (int i = a.first; i < a.end; ++i) {
        AddMultiple(product, a[i], x + unknowns.At(block, i), values);
      }
      // The symmetric layout does not store the part of a column below the diagonal.
      for (int i = j + 1; _Symmetric && i < std::min(j + _Band, _Rows); ++i) {
        // Row j of column i mirrors row i of column j, and i < j + band keeps it inside the stored
        // part. With band 2 and j = 1, column 1 covers rows 0 and 1, and column 2 supplies the
        // coefficient for row 2.
        AddMultiple(product, GetColumn(i)[j], x + unknowns.At(block, i), values);
      }
    }
  }
}

void QelMathMxNBandMatrix::Multiply(const QelMathSetOfPoints& x, QelMathSetOfPoints& out,
                                    int firstCondition, int count) const {
  if (&x == &out) return Multiply(QelMathSetOfPoints(x), out, firstCondition, count);
  RequireCount(x, _Rows);
  out.SetNumberOfElements(CountConditions(firstCondition, count));
  Multiply(x.GetCoords(), out.GetCoords(), kCoordinates, 1, firstCondition, count);
}

void QelMathMxNBandMatrix::Multiply(const QelMathGridOfPoints& x, QelMathGridOfPoints& out,
                                    int direction, int firstCondition, int count) const {
  if (&x == &out) return Multiply(QelMathGridOfPoints(x), out, direction, firstCondition, count);
  const GridView view(x, direction, _Rows);
  view.Resize(out, CountConditions(firstCondition, count));
  Multiply(x.GetCoords(), out.GetCoords(), view.values, view.blocks, firstCondition, count);
}

}  // namespace galvorn
