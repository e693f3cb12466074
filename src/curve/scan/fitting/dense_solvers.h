#pragma once

#include <memory>

#include "galvorn/platform/numerics/matrix/dense_matrix.h"

namespace galvorn {

/// A dense matrix handed from a solver to its caller. It adds nothing to the matrix.
class QelFrFPooledMatrix : public QelMathMxNMatrix {
 public:
  using QelMathMxNMatrix::QelMathMxNMatrix;
  explicit QelFrFPooledMatrix(const QelMathMxNMatrix& copy) : QelMathMxNMatrix(copy) {}

 private:
  friend class QelFrFHouseholderLeastSquare;  // reduces its factor in place
};

/// The inverse of a symmetric matrix through L D L^T, reading only the lower triangle of the
/// input and writing only that of the inverse (the upper triangle stays zero). A pivot of
/// magnitude at most the tolerance stops the factorisation: success is false, the inverse stays
/// zero and the determinant is the product of the pivots up to that one.
class QelFrFSymmetricInverse {
 public:
  QelFrFSymmetricInverse(const QelMathMxNMatrix& matrix, double pivotTolerance);

  bool IsSuccessful() const { return _Success; }
  double GetDeterminant() const { return _Determinant; }
  /// The inverse, n x n, owned by this object until taken.
  const QelFrFPooledMatrix& GetInverse() const { return *_Inverse; }
  std::unique_ptr<QelFrFPooledMatrix> TakeInverse() { return std::move(_Inverse); }

 private:
  std::unique_ptr<QelFrFPooledMatrix> _Inverse;
  bool _Success = false;
  double _Determinant = 1.0;
};

/// The least-squares solution of A X = B by Householder reflections. It fails for a column norm at
/// most the tolerance, row counts that differ or more columns than rows; X is then zero.
class QelFrFHouseholderLeastSquare {
 public:
  /// A is m x n, B is m x k; X is n x k.
  QelFrFHouseholderLeastSquare(const QelMathMxNMatrix& a, const QelMathMxNMatrix& b,
                               double tolerance);

  bool IsSuccessful() const { return _Success; }
  const QelFrFPooledMatrix& GetSolution() const { return *_Solution; }
  /// A reduced in place: R on and above the diagonal, the reflections below.
  const QelFrFPooledMatrix& GetFactor() const { return *_Factor; }
  /// Frees the solution and the factor.
  void Release();

 private:
  void Solve(const QelMathMxNMatrix& a, const QelMathMxNMatrix& b, double tolerance);

  std::unique_ptr<QelFrFPooledMatrix> _Solution;
  std::unique_ptr<QelFrFPooledMatrix> _Factor;
  bool _Success = false;
};

}  // namespace galvorn
