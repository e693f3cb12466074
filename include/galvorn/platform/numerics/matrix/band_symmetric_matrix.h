#pragma once

#include <cstddef>
#include <vector>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/matrix/cholesky_cache.h"

namespace galvorn {

class QelMathNxNFullSymMatrix;

/// A symmetric matrix that is zero where |row - column| >= width: the width counts the diagonal,
/// and may exceed the size. (i, j) and (j, i) are one cell. Indices, errors and masks are as for
/// `QelMathNxNFullSymMatrix`.
class QelMathNxNBandSymMatrix {
 public:
  QelMathNxNBandSymMatrix() = default;
  QelMathNxNBandSymMatrix(int size, int width) { SetSize(size, width); }
  /// The same values in the narrowest band that holds every nonzero coefficient.
  explicit QelMathNxNBandSymMatrix(const QelMathNxNFullSymMatrix& full);

  /// The sizes.
  int GetSize() const { return _Size; }
  int GetBandWidth() const { return _Width; }

  /// Resizes, and zeroes every coefficient. The width is at least 1.
  void SetSize(int size, int width);

  /// Zeroes every coefficient.
  void Reset() { SetSize(_Size, _Width); }

  /// One coefficient. Outside the band it is 0, and writing anything else raises.
  double GetCoef(int row, int column) const;
  void SetCoef(int row, int column, double value);
  void AddToCoef(int row, int column, double value) {
    SetCoef(row, column, GetCoef(row, column) + value);
  }

  /// Adds a symmetric block of `count` rows and columns from `first`, which the band must hold:
  /// the lower triangle of `block`, row by row, `count` values a row.
  void AddBlock(int first, int count, const double* block);

  /// The sum of the diagonal.
  double Trace() const;

  /// The product by a scalar.
  QelMathNxNBandSymMatrix& operator*=(double factor);

  /// Adds factor times a matrix of the same size, which is zero outside this band.
  void AddScaled(const QelMathNxNBandSymMatrix& other, double factor);

  /// y = this * x. The two arrays do not overlap.
  void Multiply(const double* x, double* y) const;

  /// The determinant, by the elimination of `QelMathNxNMatrix::Determinant` (the same pivots, so
  /// the same value) in O(n width^2).
  double Determinant() const;

  /// As for the full symmetric matrix, in O(n width^2). The factor is resized as needed.
  QelMathDiagnostic Cholesky(QelMathNxNBandSymMatrix& factor, const int* mask = nullptr) const;

  /// As for the full symmetric matrix, in O(n width).
  QelMathDiagnostic SolveCholesky(double* b, const int* mask = nullptr,
                                  const QelMathNxNBandSymMatrix* factor = nullptr) const;
  /// `columns` right-hand sides at once, b[i * columns + k] for side k: each is solved as
  /// `SolveCholesky` solves it alone, by the same operations. Answers 1 when one of them fails.
  QelMathDiagnostic SolveCholeskyColumns(double* b, int columns, const int* mask = nullptr,
                                         const QelMathNxNBandSymMatrix* factor = nullptr) const;

  /// The inverse of a positive definite matrix. Otherwise answers 1 and leaves `inverse` alone.
  QelMathDiagnostic InverseCholesky(QelMathNxNFullSymMatrix& inverse) const;

 private:
  bool IsInBand(int row, int column) const;
  std::size_t Position(int row, int column) const;

  std::vector<double> _Coefs;  // row i holds the columns i - width + 1 to i
  int _Size = 0;
  int _Width = 1;
  mutable QelMathCholeskyCache _Cache;
};

}  // namespace galvorn
