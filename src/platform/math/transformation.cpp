/*
 * Builds and applies maps of the form x -> M x + V. Most of the constructions choose the linear
 * part M and let Sending find the V that takes a given point to its image. Axes enter as matrices
 * whose columns are their directions, so such a matrix turns coordinates in the axis into world
 * coordinates and its inverse does the reverse.
 */
#include "galvorn/platform/math/transformation.h"

namespace galvorn {
namespace {

QelMath3x3Matrix MatrixOf(const QelMathAxis& axis) {
  return {axis.GetFirstDirection(), axis.GetSecondDirection(), axis.GetThirdDirection()};
}

/// The inverse of `MatrixOf`; the transpose for raw directions that have none.
QelMath3x3Matrix InverseMatrixOf(const QelMathAxis& axis) {
  const QelMath3x3Matrix matrix = MatrixOf(axis);
  QelMath3x3Matrix inverse = matrix.Transposed();
  // A failed inversion writes nothing, so the transpose set above remains.
  matrix.Inverse(inverse);
  return inverse;
}

/// The map of that linear part which sends one point to another.
QelMathTransformation Sending(const QelMathPoint& from, const QelMathPoint& to,
                              const QelMath3x3Matrix& matrix) {
  // With centre (1, 0, 0) and ratio 3, V is (1 - 3, 0, 0) = (-2, 0, 0), so (2, 0, 0) goes to (4,
  // 0, 0), three times as far from the centre.
  return {matrix, QelMathVector(to) - matrix * QelMathVector(from)};
}

/// Rodrigues' formula: R v = cos a v + sin a k x v + (1 - cos a) (k . v) k.
QelMath3x3Matrix RotationMatrix(const QelMathDirection& k, double angle) {
  // The columns are the images of the base vectors under k x v.
  const QelMath3x3Matrix cross(k.Cross(QelMathI), k.Cross(QelMathJ), k.Cross(QelMathK));
  const double cosine = std::cos(angle);
  return QelMath3x3Matrix() * cosine + cross * std::sin(angle) +
         QelMath3x3Matrix::TensorProduct(k, k) * (1 - cosine);
}

}  // namespace

QelMathTransformation::QelMathTransformation(double angle, const QelMathLine& line)
    : QelMathTransformation(Sending(line.GetOrigin(), line.GetOrigin(),
                                    RotationMatrix(line.GetDirection(), angle))) {}

// A point keeps its coordinates: they are read in the first axis and used again in the second.
QelMathTransformation::QelMathTransformation(const QelMathAxis& from, const QelMathAxis& to)
    : QelMathTransformation(
          Sending(from.GetOrigin(), to.GetOrigin(), MatrixOf(to) * InverseMatrixOf(from))) {}

QelMathTransformation QelMathTransformation::Homothety(const QelMathPoint& center, double ratio) {
  return Sending(center, center, QelMath3x3Matrix() * ratio);
}

QelMathTransformation QelMathTransformation::Affinity(const QelMathAxis& axis, double fx, double fy,
                                                      double fz) {
  // The factors act on coordinates along the axis, so the directions need not be orthogonal.
  const QelMath3x3Matrix scaled(axis.GetFirstDirection() * fx, axis.GetSecondDirection() * fy,
                                axis.GetThirdDirection() * fz);
  return Sending(axis.GetOrigin(), axis.GetOrigin(), scaled * InverseMatrixOf(axis));
}

QelMathDiagnostic QelMathTransformation::SetFromAxisToOIJK(const QelMathAxis& axis) {
  const QelMathTransformation toWorld(MatrixOf(axis), QelMathVector(axis.GetOrigin()));
  // On failure this transformation keeps its former value.
  return toWorld.Inverse(*this) ? QelMathOK : QelMathKO;
}

QelMathDiagnostic QelMathTransformation::SetFromOIJKToAxis(const QelMathAxis& axis) {
  *this = {MatrixOf(axis), QelMathVector(axis.GetOrigin())};
  QelMath3x3Matrix inverse;
  // The map is already stored here, even when the result is QelMathKO; the inversion only tells
  // whether the axis is regular.
  return _Matrix.Inverse(inverse) ? QelMathOK : QelMathKO;
}

bool QelMathTransformation::Inverse(QelMathTransformation& inverse) const {
  QelMath3x3Matrix matrix;
  if (!_Matrix.Inverse(matrix)) return false;
  // Solving y = M x + V for x gives M^-1 y - M^-1 V.
  inverse = {matrix, -(matrix * _Vector)};
  return true;
}

QelMathAxis QelMathTransformation::operator*(const QelMathAxis& axis) const {
  return {*this * axis.GetOrigin(), *this * axis.GetFirstDirection(),
          *this * axis.GetSecondDirection(), *this * axis.GetThirdDirection()};
}

QelMathLine QelMathTransformation::operator*(const QelMathLine& line) const {
  const QelMathVector direction =
      line.IsDegenerate() ? QelMathVector() : *this * line.GetDirection();
  return {*this * line.GetOrigin(), direction};
}

QelMathPlane QelMathTransformation::operator*(const QelMathPlane& plane) const {
  QelMathPlane image;
  image.SetOrigin(*this * plane.GetOrigin());
  // The directions are mapped rather than the normal, which unequal scaling would tilt off the
  // image. SetDirections makes them orthogonal again, so after a shear the second one may differ
  // from its mapped direction.
  image.SetDirections(*this * plane.GetFirstDirection(), *this * plane.GetSecondDirection());
  return image;
}

}  // namespace galvorn
