#pragma once

#include <memory>

#include "galvorn/core/small_array.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"

namespace galvorn {

/// The nearest point of the affine set A x = b to x, in the Euclidean norm:
///   x' = x - A^T (A A^T)^-1 (A x - b).
/// It keeps the multipliers y = (A A^T)^-1 (A x - b) and the inverse (A A^T)^-1, lower triangle
/// meaningful. A, b and x stay the caller's.
class QelFrFConstraintProjection {
 public:
  /// `tolerance` and `iterations` serve no purpose in this direct projection. When A A^T is
  /// singular x is left as it is, and the projection is done only when every residual of A x - b
  /// is within `residualTolerance`.
  QelFrFConstraintProjection(const QelMathMxNMatrix& a, const QelFrFDoubleArray& b,
                             const QelFrFDoubleArray& x, double tolerance = 1e-10,
                             double residualTolerance = 1e-6, int iterations = 500);

  bool IsDone() const { return _Done; }
  int GetNumberOfIterations() const { return _Iterations; }
  const QelFrFDoubleArray& GetSolution() const { return *_Solution; }
  const QelFrFDoubleArray& GetCorrection() const { return *_Correction; }
  const QelFrFDoubleArray& GetResidual() const { return *_Residual; }
  const QelMathMxNMatrix& GetInverseGramMatrix() const { return *_Inverse; }
  /// Assigns the multipliers to the caller's array.
  void GetMultipliers(QelFrFDoubleArray& target) const { target = *_Multipliers; }
  /// Frees the results once they are read.
  void Clear();

 private:
  void Project(const QelMathMxNMatrix& a, const QelFrFDoubleArray& b, const QelFrFDoubleArray& x,
               double residualTolerance);

  std::unique_ptr<QelFrFDoubleArray> _Solution;
  std::unique_ptr<QelFrFDoubleArray> _Correction;
  std::unique_ptr<QelFrFDoubleArray> _Residual;
  std::unique_ptr<QelFrFDoubleArray> _Multipliers;
  std::unique_ptr<QelMathMxNMatrix> _Inverse;
  int _Iterations = 0;
  bool _Done = false;
};

}  // namespace galvorn
