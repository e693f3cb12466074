#include "galvorn/platform/math/transformation_2d.h"

#include "galvorn/platform/base/output.h"

namespace galvorn {
namespace {

QelMath2x2Matrix MatrixOf(const QelMathAxis2D& axis) {
  return QelMath2x2Matrix::FromColumns(axis.GetFirstDirection(), axis.GetSecondDirection());
}

/// The map of that linear part which sends one point to another.
QelMathTransformation2D Sending(const QelMathPoint2D& from, const QelMathPoint2D& to,
                                const QelMath2x2Matrix& matrix) {
  return {matrix, QelMathVector2D(to) - matrix * QelMathVector2D(from)};
}

}  // namespace

QelMathTransformation2D::QelMathTransformation2D(const QelMathAxis2D& from, const QelMathAxis2D& to)
    : QelMathTransformation2D(
          Sending(from.GetOrigin(), to.GetOrigin(), MatrixOf(to) * MatrixOf(from).Transposed())) {}

QelMathDiagnostic QelMathTransformation2D::Set(
    const QelMathPoint2D& source1, const QelMathPoint2D& source2, const QelMathPoint2D& source3,
    const QelMathPoint2D& image1, const QelMathPoint2D& image2, const QelMathPoint2D& image3) {
  const QelMathVector2D side1 = source2 - source1;
  const QelMathVector2D side2 = source3 - source1;
  QelMath2x2Matrix toTriangle;
  if (side1.IsParallel(side2) || !QelMath2x2Matrix::FromColumns(side1, side2).Inverse(toTriangle)) {
    return QelMathKO;
  }
  const auto toImage = QelMath2x2Matrix::FromColumns(image2 - image1, image3 - image1);
  *this = Sending(source1, image1, toImage * toTriangle);
  return QelMathOK;
}

void QelMathTransformation2D::GetCoef(double& m11, double& m12, double& m21, double& m22,
                                      double& t1, double& t2) const {
  _Matrix.GetRow(0).GetCoord(m11, m12);
  _Matrix.GetRow(1).GetCoord(m21, m22);
  _Vector.GetCoord(t1, t2);
}

bool QelMathTransformation2D::Inverse(QelMathTransformation2D& inverse) const {
  QelMath2x2Matrix matrix;
  if (!_Matrix.Inverse(matrix)) return false;
  inverse = {matrix, -(matrix * _Vector)};
  return true;
}

void QelMathTransformation2D::Dump(QelVyrOutput& output) const {
  output << "QelMathTransformation2D rows " << _Matrix.GetRow(0) << ' ' << _Matrix.GetRow(1)
         << " vector " << _Vector << '\n';
}

}  // namespace galvorn
