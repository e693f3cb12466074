#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/math/invalid_value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/numerics/matrix/arrays.h"

namespace galvorn {
namespace {

/// Gaussian elimination with scaled partial pivoting, on a private copy of (A | b).
class Elimination {
 public:
  /// Reduces A to upper triangular form. b may be null.
  Elimination(const QelMathNxNMatrix& a, const double* b) : _Size(a.GetSize()) {
    if (_Size > kLargestOnStack) _Heap.resize(StorageFor(_Size));
    _Storage = _Heap.empty() ? _Stack.data() : _Heap.data();
    Load(a, b);
    for (int k = 0; k < _Size; ++k) Eliminate(k);
  }
  Elimination(const Elimination&) = delete;
  Elimination& operator=(const Elimination&) = delete;

  double GetDeterminant() const { return _Determinant; }

  /// Back substitution. Writes x only on success.
  bool Solve(double* x) {
    if (_Singular) return false;
    double* solution = Row(_Size);  // the column sizes have served
    for (int i = _Size - 1; i >= 0; --i) {
      const double* row = Row(i);
      const double known = matrix::Dot(row + i + 1, solution + i + 1, _Size - i - 1);
      solution[i] = (row[_Size] - known) / row[i];
      if (!std::isfinite(solution[i])) return false;
    }
    std::copy_n(solution, _Size, x);
    return true;
  }

 private:
  static constexpr int kLargestOnStack = 8;

  // Each row holds A, then b, then the size of the row of A. One more row holds the column sizes.
  static constexpr std::size_t StorageFor(std::size_t size) { return (size + 1) * (size + 2); }
  double* Row(int i) { return _Storage + std::size_t(i) * (_Size + 2); }
  double ScaledSize(int i, int j) {
    const double rowSize = Row(i)[_Size + 1];
    return rowSize > 0 ? std::abs(Row(i)[j]) / rowSize : 0;
  }

  void Load(const QelMathNxNMatrix& a, const double* b) {
    double* columnSizes = Row(_Size);
    std::fill_n(columnSizes, _Size, 0.0);
    for (int i = 0; i < _Size; ++i) {
      const std::span<const double> row = a.GetRow(i);
      std::copy(row.begin(), row.end(), Row(i));
      Row(i)[_Size] = b ? b[i] : 0;
      Row(i)[_Size + 1] = matrix::LargestSize(row);
      for (int j = 0; j < _Size; ++j) columnSizes[j] = std::max(columnSizes[j], ScaledSize(i, j));
    }
  }

  void Eliminate(int k) {
    int best = k;
    for (int i = k + 1; i < _Size; ++i) {
      if (ScaledSize(i, k) > ScaledSize(best, k)) best = i;
    }
    if (best != k) {
      std::swap_ranges(Row(k), Row(k + 1), Row(best));
      _Determinant = -_Determinant;
    }

    // A pivot that is mere rounding of its column is a zero in disguise.
    _Singular |= !(ScaledSize(k, k) > _Size * matrix::kEpsilon * Row(_Size)[k]);
    const double pivot = Row(k)[k];
    if (pivot == 0) {
      _Determinant = 0;
      return;
    }
    _Determinant *= pivot;
    for (int i = k + 1; i < _Size; ++i) {
      const double factor = Row(i)[k] / pivot;
      if (factor != 0) matrix::AddMultiple(Row(i) + k + 1, -factor, Row(k) + k + 1, _Size - k);
    }
  }

  int _Size;
  std::array<double, (kLargestOnStack + 1) * (kLargestOnStack + 2)> _Stack;
  std::vector<double> _Heap;
  double* _Storage;
  double _Determinant = 1;
  bool _Singular = false;
};

}  // namespace

QelMathNxNMatrix::QelMathNxNMatrix(int size, const double* values) : QelMathMxNMatrix(size, size) {
  std::copy_n(values, GetCoefs().size(), Data());
}

QelMathNxNMatrix::QelMathNxNMatrix(const QelMathMxNMatrix& other) : QelMathMxNMatrix(other) {
  QelMathNxNMatrix::RequireShape(GetNumberOfRows(), GetNumberOfColumns());
}

double QelMathNxNMatrix::Determinant() const {
  return Elimination(*this, nullptr).GetDeterminant();
}

QelMathDiagnostic QelMathNxNMatrix::Solve(const double* b, double* x) const {
  return Elimination(*this, b).Solve(x) ? QelMathOK : QelMathKO;
}

void QelMathNxNMatrix::RequireShape(int rows, int columns) const {
  QelMathRequire(rows == columns, "size of the square matrix",
                 [&] { return QelDescribeValue("%d x %d is not square", rows, columns); });
}

}  // namespace galvorn
