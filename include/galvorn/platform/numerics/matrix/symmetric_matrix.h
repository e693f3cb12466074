#pragma once

#include "galvorn/platform/numerics/matrix/cholesky_cache.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"

namespace galvorn {

/// A dense symmetric matrix: (i, j) and (j, i) are one cell, so either triangle may be written and
/// `AddToCoef` adds once. `Determinant` and `Solve` use LU, and accept an indefinite matrix.
///
/// In a mask, 0 means that the unknown is held and anything else that it is free; without a mask
/// all are free.
class QelMathNxNFullSymMatrix : public QelMathNxNMatrix {
 public:
  /// Every coefficient gets the value.
  explicit QelMathNxNFullSymMatrix(int size = 0, double value = 0);
  /// From the lower triangle of a square matrix, such as a sum of symmetric ones.
  QelMathNxNFullSymMatrix(const QelMathMxNMatrix& other);

  void SetCoef(int row, int column, double value) override {
    Data()[Position(row, column)] = Data()[Position(column, row)] = value;
    _Cache.isCurrent = false;
  }

  /// Factors the free block into `factor`; the matrix is unchanged. Answers 1 at a pivot that is
  /// not above n * 2.2e-16 of its own diagonal entry. No free unknown is a success.
  QelMathDiagnostic Cholesky(QelMathNxNFullSymMatrix& factor, const int* mask = nullptr) const;

  /// Called on the MATRIX, solves in place. Held unknowns keep their value from b, and their
  /// columns move to the right-hand side of the free rows. The factor comes from `Cholesky` with
  /// the same mask; without one the matrix factors itself, and keeps that until it changes.
  /// A failed factorisation answers 1 and leaves b alone.
  QelMathDiagnostic SolveCholesky(double* b, const int* mask = nullptr,
                                  const QelMathNxNFullSymMatrix* factor = nullptr) const;

  /// The inverse of a positive definite matrix. Otherwise answers 1 and leaves `inverse` alone.
  QelMathDiagnostic InverseCholesky(QelMathNxNFullSymMatrix& inverse) const;

  /// The eigenvalues, rising for order 1 and else falling, and unit eigenvectors as the columns of
  /// `vectors`. They are found to full accuracy, whatever epsilon is.
  QelMathDiagnostic EvalEigenVal(double epsilon, int order, double* values,
                                 QelMathMxNMatrix& vectors) const;

  /// The factors are not symmetric: copy into a dense matrix first.
  QelMathDiagnostic QRFactorization(double* beta) = delete;

 protected:
  void OnRewritten() override;

 private:
  mutable QelMathCholeskyCache _Cache;
};

}  // namespace galvorn
