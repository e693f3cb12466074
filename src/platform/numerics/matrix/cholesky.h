#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/matrix/cholesky_cache.h"

// The Cholesky factorisation A = L L^T and its solves, for every storage of a symmetric matrix.

namespace galvorn {

class QelMathNxNFullSymMatrix;

namespace matrix {

/// Where the lower triangle of a symmetric matrix, or a factor L, lies in its array.
struct Triangle {
  int size;
  int width;  ///< entries of a row, the diagonal included
  std::ptrdiff_t origin;
  std::ptrdiff_t rowStep;

  /// A square array, row by row.
  static Triangle Full(int size) { return {size, size, 0, size}; }
  /// `width` entries for each row, diagonal last.
  static Triangle Band(int size, int width) { return {size, width, width - 1, width - 1}; }

  /// Entry (i, j) is at `Row(i) + j`, for j from `FirstColumn(i)` to i.
  std::ptrdiff_t Row(int i) const { return origin + i * rowStep; }
  int FirstColumn(int i) const { return std::max(0, i - width + 1); }
};

/// Replaces the triangle by the factor of its free block, with the identity for held unknowns.
/// A failure leaves zeros, which the solves refuse.
QelMathDiagnostic Factorize(const Triangle& shape, std::span<double> coefs, const int* mask);

/// The factor of a matrix, made anew only when the matrix or the mask has changed.
const double* CachedFactor(const Triangle& shape, std::span<const double> coefs, const int* mask,
                           QelMathCholeskyCache& cache);

/// Whether `Factorize` succeeded.
bool IsFactor(const Triangle& shape, const double* factor);

/// Solves L L^T x = b in place. An unknown is `values` doubles, `stride` from the next.
void Substitute(const Triangle& shape, const double* factor, double* x, int values = 1,
                std::ptrdiff_t stride = 1);

/// Solves in place for the free unknowns; the held ones keep their value from b.
QelMathDiagnostic SolveMasked(const Triangle& shape, const double* coefs,
                              const Triangle& factorShape, const double* factor, const int* mask,
                              double* b);

/// The same for `columns` right-hand sides, b[i * columns + k] for side k, each by the operations
/// that `SolveMasked` applies to it alone.
QelMathDiagnostic SolveMaskedColumns(const Triangle& shape, const double* coefs,
                                     const Triangle& factorShape, const double* factor,
                                     const int* mask, double* b, int columns);

/// The inverse of the matrix that has this factor.
QelMathDiagnostic InvertFactored(const Triangle& shape, const double* factor,
                                 QelMathNxNFullSymMatrix& inverse);

}  // namespace matrix
}  // namespace galvorn
