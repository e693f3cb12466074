// The storage of the band matrix of a fit. The fit itself is in band_fit.cpp.

#include "galvorn/platform/numerics/matrix/band_matrix.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {
namespace {

// Storage grows but does not shrink, so places past the columns in use may hold old values. Code
// that takes them into use has to zero them, as Reset and SetColSize do.
template <class Value>
void GrowTo(std::vector<Value>& storage, std::size_t size) {
  if (storage.size() < size) storage.resize(size);
}

}  // namespace

QelMathMxNBandMatrix::QelMathMxNBandMatrix(int coefficientCapacity)
    : _Coefs(QelMathCheckedSize(coefficientCapacity)) {}

QelMathMxNBandMatrix::QelMathMxNBandMatrix(int columns, int rows, int band)
    : _Rows(QelMathCheckedSize(rows)), _Band(QelMathCheckedSize(band)) {
  SetColSize(columns);
}

QelMathMxNBandMatrix::Column QelMathMxNBandMatrix::GetColumn(int column) const {
  // A start may be below 0, and the places of rows outside the matrix are skipped. With band 3 and
  // a start of -2, column 0 has its row 0 at _Coefs[2].
  const int start = _Starts[column];
  const int first = std::max(start, 0);
  const int end = std::min(start + _Band, _Rows);
  if (first >= end) return {0, 0, nullptr};
  return {first, end, &_Coefs[std::size_t(column) * _Band + (first - start)]};
}

double QelMathMxNBandMatrix::GetCoef(int row, int column) const {
  QelMathCheckIndex(row, _Rows);
  QelMathCheckIndex(column, _Columns);
  if (_Symmetric && row > column) std::swap(row, column);
  const Column stored = GetColumn(column);
  return row >= stored.first && row < stored.end ? stored[row] : 0;
}

// A band of 0 keeps the present one. The symmetric layout takes its number of columns from the
// rows and ends a column at the diagonal: with band 3, column 4 starts at row 2.
void QelMathMxNBandMatrix::Reset(int layout, int /*reserved*/, int band) {
  QelRequireBetween(layout, kSameLayout, kSymmetricLayout, "layout", QelInputErrorClass::kMath);
  if (QelMathCheckedSize(band) > 0) _Band = band;
  if (layout != kSameLayout) _Symmetric = layout == kSymmetricLayout;
  if (_Symmetric) _Columns = _Rows;

  SetMaxColSize(_Columns);
  std::fill_n(_Coefs.begin(), std::size_t(_Columns) * _Band, 0.0);
  if (_Symmetric) {
    std::iota(_Starts.begin(), _Starts.begin() + _Columns, 1 - _Band);
  } else {
    std::fill_n(_Starts.begin(), _Columns, 0);
  }
  DropDerivedData();
}

void QelMathMxNBandMatrix::SetRowSize(int rows, int band, int& capacity) {
  QelMathRequire(rows >= 0 && band >= 0, "size", [&] {
    return QelDescribeValue("%d rows of band %d: neither may be below 0", rows, band);
  });
  if (rows != _Rows || band != _Band) {
    _Rows = rows;
    _Band = band;
    DropDerivedData();
    if (_Symmetric) Reset();
  }
  // The capacity is the number of columns that the present storage holds: 60 coefficients give 15
  // at band 4 but 10 at band 6, and columns beyond that are dropped.
  constexpr std::size_t kUnlimited = std::numeric_limits<int>::max();
  capacity = static_cast<int>(band > 0 ? std::min(_Coefs.size() / band, kUnlimited) : kUnlimited);
  _Columns = std::min(_Columns, capacity);
}

void QelMathMxNBandMatrix::SetMaxColSize(int columns) {
  GrowTo(_Starts, QelMathCheckedSize(columns));
  GrowTo(_Coefs, std::size_t(columns) * _Band);
}

void QelMathMxNBandMatrix::SetColSize(int columns) {
  if (columns == _Columns) return;
  QelMathRequire(!_Symmetric, "layout", "symmetric, where a rectangular matrix is needed");
  SetMaxColSize(columns);
  if (const int added = columns - _Columns; added > 0) {
    std::fill_n(_Starts.begin() + _Columns, added, 0);
    std::fill_n(_Coefs.begin() + std::ptrdiff_t(_Columns) * _Band, std::size_t(added) * _Band, 0.0);
  }
  _Columns = columns;
  DropDerivedData();
}

void QelMathMxNBandMatrix::SetSize(int rows, int band) {
  QelMathRequire(rows >= 0 && band >= 0, "size", [&] {
    return QelDescribeValue("%d rows of band %d: neither may be below 0", rows, band);
  });
  // The band is set here and not passed to Reset, which would take 0 as a wish to keep the old
  // one.
  _Rows = rows;
  _Band = band;
  Reset(kSymmetricLayout);
}

void QelMathMxNBandMatrix::SetRowWeights(const double* weights) {
  // One weight is copied per column, so the size must be set before. Null gives an empty range and
  // so removes the weights. The factor used by Solve does not depend on them, so the cache stays
  // current.
  _Weights.assign(weights, weights ? weights + _Columns : weights);
}

void QelMathMxNBandMatrix::IdentifyConstraints(const int* mask, const int* columns, int count) {
  // All indices are checked before anything is stored, so a bad one leaves the former mask and
  // constraints in place.
  for (int k = 0; k < QelMathCheckedSize(count); ++k) QelMathCheckIndex(columns[k], _Columns);
  _Mask.assign(mask, mask ? mask + _Rows : mask);
  _ConstraintColumns.assign(columns, columns + count);
}

// The weights, mask and constraints fit the old size, and the factor fits the old coefficients, so
// none of them may outlive a change of size or a reset.
void QelMathMxNBandMatrix::DropDerivedData() {
  _Weights.clear();
  _Mask.clear();
  _ConstraintColumns.clear();
  _Cache.isCurrent = false;
}

}  // namespace galvorn
