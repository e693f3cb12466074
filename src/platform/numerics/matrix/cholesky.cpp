/*
 * Factorises symmetric matrices into a lower triangular L within their own storage, full or banded
 * as `Triangle` lays it out, and solves with the result. A mask splits the unknowns into free
 * (nonzero) and held (zero). The factor has identity rows for the held ones, so their coefficients
 * must come from the original matrix, and a masked solve takes both arrays. Failure travels inside
 * the factor itself, as zeros that `IsFactor` detects on the diagonal before a solve begins.
 */
#include "platform/numerics/matrix/cholesky.h"

#include <cmath>
#include <utility>
#include <vector>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "platform/numerics/matrix/arrays.h"

namespace galvorn::matrix {
namespace {

// A null mask means that all unknowns are free.
bool IsFree(const int* mask, int i) { return !mask || mask[i] != 0; }

/// Gives a row the coefficients of the identity wherever it meets a held unknown.
void DecoupleHeld(double* row, int first, int i, const int* mask) {
  for (int j = first; j < i; ++j) {
    // Both the row and the column of a held unknown are cleared. With mask {1, 0, 1}, row 1
    // becomes (0, 1) and row 2 loses only its entry in column 1.
    if (!IsFree(mask, i) || !IsFree(mask, j)) row[j] = 0;
  }
  if (!IsFree(mask, i)) row[i] = 1;
}

/// Turns row i into that of L; the rows above already are. False at a pivot that is too small.
bool FactorizeRow(const Triangle& shape, double* coefs, int i) {
  double* row = coefs + shape.Row(i);
  // Leading zeros stay zero, so a banded matrix in full storage costs no more than its band.
  int first = shape.FirstColumn(i);
  while (first < i && row[first] == 0) ++first;

  // `FirstColumn` never decreases from one row to the next, so row j also stores its entries from
  // `first` on, even in a band.
  for (int j = first; j < i; ++j) {
    const double* above = coefs + shape.Row(j);
    row[j] = (row[j] - Dot(row + first, above + first, j - first)) / above[j];
  }
  const double pivot = row[i] - Dot(row + first, row + first, i - first);
  // `row[i]` is still the original diagonal here, so the test measures how much of it survives the
  // subtraction. For [[1, 1], [1, 1]] the second pivot is 1 - 1 = 0 and fails. The negated
  // comparison also rejects NaN.
  if (!(pivot > shape.size * kEpsilon * std::abs(row[i]))) return false;
  row[i] = std::sqrt(pivot);
  return true;
}

bool IsSameMask(const std::vector<bool>& isFree, const int* mask, int size) {
  if (std::ssize(isFree) != size) return false;
  for (int i = 0; i < size; ++i) {
    // Masks are compared as free or held, not by their integers, so a null mask matches one of all
    // ones.
    if (isFree[i] != IsFree(mask, i)) return false;
  }
  return true;
}

/// For `columns` right-hand sides, b[i * columns + k] for side k.
void MoveHeldColumnsToRight(const Triangle& shape, const double* coefs, const int* mask, double* b,
                            int columns = 1) {
  for (int i = 0; i < shape.size; ++i) {
    const double* row = coefs + shape.Row(i);
    double* bi = b + static_cast<std::ptrdiff_t>(i) * columns;
    for (int j = shape.FirstColumn(i); j < i; ++j) {
      double* bj = b + static_cast<std::ptrdiff_t>(j) * columns;
      if (mask[i] != 0 && mask[j] == 0) {
        for (int k = 0; k < columns; ++k) bi[k] -= row[j] * bj[k];
      }
      if (mask[i] == 0 && mask[j] != 0) {
        for (int k = 0; k < columns; ++k) bj[k] -= row[j] * bi[k];
      }
    }
  }
}

}  // namespace

QelMathDiagnostic Factorize(const Triangle& shape, std::span<double> coefs, const int* mask) {
  for (int i = 0; i < shape.size; ++i) {
    // Decoupling can wait until a row's turn, because its factorisation reads only itself and the
    // rows above, which are already decoupled.
    if (mask) DecoupleHeld(coefs.data() + shape.Row(i), shape.FirstColumn(i), i, mask);
    if (!FactorizeRow(shape, coefs.data(), i)) {
      // The failing row still holds its old diagonal, which may be positive, so a partial factor
      // could pass `IsFactor`.
      std::fill(coefs.begin(), coefs.end(), 0.0);
      return QelMathKO;
    }
  }
  return QelMathOK;
}

const double* CachedFactor(const Triangle& shape, std::span<const double> coefs, const int* mask,
                           QelMathCholeskyCache& cache) {
  // The mask is compared but the coefficients are not: whoever changes them has to clear
  // `isCurrent`.
  if (!cache.isCurrent || !IsSameMask(cache.isFree, mask, shape.size)) {
    cache.isFree.resize(shape.size);
    for (int i = 0; i < shape.size; ++i) cache.isFree[i] = IsFree(mask, i);
    cache.factor.assign(coefs.begin(), coefs.end());
    // A failure is cached too, as zeros, so a matrix that cannot be factorised is not tried again
    // at each call.
    Factorize(shape, cache.factor, mask);
    cache.isCurrent = true;
  }
  // The pointer refers to the cache's own storage, and a later refactorisation may invalidate it.
  return cache.factor.data();
}

bool IsFactor(const Triangle& shape, const double* factor) {
  for (int i = 0; i < shape.size; ++i) {
    if (!(factor[shape.Row(i) + i] > 0)) return false;
  }
  return true;
}

void Substitute(const Triangle& shape, const double* factor, double* x, int values,
                std::ptrdiff_t stride) {
  // Solves L y = b downwards. For L = [[2, 0], [1, 2]] and b = (8, 12), y is (4, 4).
  for (int i = 0; i < shape.size; ++i) {
    const double* row = factor + shape.Row(i);
    for (int k = 0; k < values; ++k) {
      double rest = x[i * stride + k];
      for (int j = shape.FirstColumn(i); j < i; ++j) rest -= row[j] * x[j * stride + k];
      x[i * stride + k] = rest / row[i];
    }
  }
  // Solves L^T x = y upwards. L is stored by rows, so each solved unknown is subtracted at once
  // from the earlier ones. The same example gives x[1] = 4 / 2 = 2, then x[0] = (4 - 1 * 2) / 2 =
  // 1.
  for (int i = shape.size - 1; i >= 0; --i) {
    const double* row = factor + shape.Row(i);
    for (int k = 0; k < values; ++k) {
      const double solved = x[i * stride + k] /= row[i];
      for (int j = shape.FirstColumn(i); j < i; ++j) x[j * stride + k] -= row[j] * solved;
    }
  }
}

QelMathDiagnostic SolveMasked(const Triangle& shape, const double* coefs,
                              const Triangle& factorShape, const double* factor, const int* mask,
                              double* b) {
  QelMathRequire(factorShape.size == shape.size, "size of the factor", [&] {
    return QelDescribeValue("%d is not %d, the size of the matrix", factorShape.size, shape.size);
  });
  const std::span<const double> unknowns(b, shape.size);
  // This refusal leaves b untouched, whereas a solve that overflows further down sets it to zero,
  // held values included.
  if (!IsFactor(factorShape, factor) || !AreFinite(unknowns)) return QelMathKO;

  if (mask) MoveHeldColumnsToRight(shape, coefs, mask, b);
  Substitute(factorShape, factor, b);
  if (AreFinite(unknowns)) return QelMathOK;
  std::fill_n(b, shape.size, 0.0);
  return QelMathKO;
}

QelMathDiagnostic SolveMaskedColumns(const Triangle& shape, const double* coefs,
                                     const Triangle& factorShape, const double* factor,
                                     const int* mask, double* b, int columns) {
  QelMathRequire(factorShape.size == shape.size, "size of the factor", [&] {
    return QelDescribeValue("%d is not %d, the size of the matrix", factorShape.size, shape.size);
  });
  const std::span<const double> all(b, static_cast<std::size_t>(shape.size) * columns);
  if (!IsFactor(factorShape, factor)) return QelMathKO;
  // The joint path would overwrite a side that is not finite with zeros, so such input takes the
  // slower path.
  if (!AreFinite(all)) {
    // A side that is not finite is left as it is, and the others are solved alone.
    QelMathDiagnostic result = QelMathOK;
    std::vector<double> column(shape.size);
    for (int k = 0; k < columns; ++k) {
      for (int i = 0; i < shape.size; ++i) column[i] = b[i * columns + k];
      if (SolveMasked(shape, coefs, factorShape, factor, mask, column.data()) != QelMathOK) {
        result = QelMathKO;
      }
      for (int i = 0; i < shape.size; ++i) b[i * columns + k] = column[i];
    }
    return result;
  }

  if (mask) MoveHeldColumnsToRight(shape, coefs, mask, b, columns);
  // The sides lie next to each other within a row of b, so the number of columns serves as both
  // count and stride.
  Substitute(factorShape, factor, b, columns, columns);
  QelMathDiagnostic result = QelMathOK;
  for (int k = 0; k < columns; ++k) {
    bool finite = true;
    for (int i = 0; i < shape.size; ++i) finite &= std::isfinite(b[i * columns + k]);
    if (finite) continue;
    // Only the side that overflowed is cleared; the other solutions stay usable although the call
    // reports a failure.
    for (int i = 0; i < shape.size; ++i) b[i * columns + k] = 0.0;
    result = QelMathKO;
  }
  return result;
}

QelMathDiagnostic InvertFactored(const Triangle& shape, const double* factor,
                                 QelMathNxNFullSymMatrix& inverse) {
  if (!IsFactor(shape, factor)) return QelMathKO;
  // The result is built apart, so `inverse` keeps its old content on failure.
  QelMathNxNFullSymMatrix result(shape.size);
  std::vector<double> column;
  for (int j = 0; j < shape.size; ++j) {
    column.assign(shape.size, 0.0);
    column[j] = 1;
    Substitute(shape, factor, column.data());
    if (!AreFinite(column)) return QelMathKO;
    // Column j of the inverse solves A x = e_j. Symmetry makes the entries above the diagonal
    // redundant.
    for (int i = j; i < shape.size; ++i) result.SetCoef(i, j, column[i]);
  }
  inverse = std::move(result);
  return QelMathOK;
}

}  // namespace galvorn::matrix
