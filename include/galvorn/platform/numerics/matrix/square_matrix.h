#pragma once

#include "galvorn/platform/numerics/matrix/dense_matrix.h"

namespace galvorn {

/// A square dense matrix. Giving it another shape raises `QelMathInputError`.
class QelMathNxNMatrix : public QelMathMxNMatrix {
 public:
  explicit QelMathNxNMatrix(int size = 0) : QelMathMxNMatrix(size, size) {}
  /// The values come ROW after row.
  QelMathNxNMatrix(int size, const double* values);
  QelMathNxNMatrix(const QelMathMxNMatrix& other);

  /// The number of rows and of columns. Resizing zeroes every coefficient.
  int GetSize() const { return GetNumberOfRows(); }
  void SetSize(int size) { SetSize(size, size); }
  using QelMathMxNMatrix::SetSize;

  /// By LU factorisation. A zero pivot gives exactly 0.
  double Determinant() const;

  /// Solves A x = b by LU with row scaling and partial pivoting; the matrix is unchanged. A
  /// singular matrix answers 1 and leaves the output alone. Nothing is allocated up to size 8.
  QelMathDiagnostic Solve(const double* b, double* x) const;
  QelMathDiagnostic Solve(double* b) const { return Solve(b, b); }

  /// The least-squares solution for several right-hand sides, as for any dense matrix.
  QelMathDiagnostic Solve(const double* b, double* x, int count) const {
    return QelMathMxNMatrix::Solve(b, x, count);
  }

 protected:
  void RequireShape(int rows, int columns) const override;
};

/// The square matrix with no structure, as opposed to the symmetric one.
class QelMathNxNFullMatrix : public QelMathNxNMatrix {
 public:
  using QelMathNxNMatrix::QelMathNxNMatrix;
};

}  // namespace galvorn
