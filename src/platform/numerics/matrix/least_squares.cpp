// The pseudo-inverse and minimum-norm least squares, by complete orthogonal decomposition.

#include <Eigen/QR>
#include <algorithm>
#include <utility>

#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "platform/numerics/matrix/arrays.h"

namespace galvorn {
namespace {

using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// Solves A X = B into `x`, row by row. Data that are not finite give X = 0 and a failure.
QelMathDiagnostic SolveLeastSquares(const QelMathMxNMatrix& a, const Eigen::MatrixXd& b,
                                    double* x) {
  const int rows = a.GetNumberOfRows();
  const int columns = a.GetNumberOfColumns();
  Eigen::Map<RowMajor> result(x, columns, b.cols());
  result.setZero();
  if (rows == 0 || columns == 0) return QelMathOK;
  if (!matrix::AreFinite(a.GetCoefs()) || matrix::LargestSize(a.GetCoefs()) == 0) return QelMathKO;

  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> decomposition;
  decomposition.setThreshold(std::max(rows, columns) * matrix::kEpsilon);
  decomposition.compute(Eigen::MatrixXd(RowMajor::Map(a.GetCoefs().data(), rows, columns)));
  if (b.cols() > 0) {
    const Eigen::MatrixXd solution = decomposition.solve(b);
    if (!solution.allFinite()) return QelMathKO;
    result = solution;
  }
  return decomposition.rank() == std::min(rows, columns) ? QelMathOK : QelMathKO;
}

}  // namespace

QelMathDiagnostic QelMathMxNMatrix::Inverse(QelMathMxNMatrix& inverse) const {
  // The identity on the right is square in the number of rows, so invert the side with fewer.
  if (_Rows > _Columns) {
    QelMathMxNMatrix transposed = Transposed();
    const QelMathDiagnostic diagnostic = transposed.Inverse();
    inverse = transposed.Transposed();
    return diagnostic;
  }
  QelMathMxNMatrix result(_Columns, _Rows);
  const QelMathDiagnostic diagnostic =
      SolveLeastSquares(*this, Eigen::MatrixXd::Identity(_Rows, _Rows), result.Data());
  inverse = std::move(result);
  return diagnostic;
}

QelMathDiagnostic QelMathMxNMatrix::Solve(const double* b, double* x, int count) const {
  return SolveLeastSquares(*this, RowMajor::Map(b, _Rows, QelMathCheckedSize(count)), x);
}

}  // namespace galvorn
