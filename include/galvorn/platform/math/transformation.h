#pragma once

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

/// Any affine map of space, x -> M x + T, singular ones included. `A * B` applies B first.
class QelMathTransformation {
 public:
  /// The identity.
  constexpr QelMathTransformation() = default;
  QelMathTransformation(const QelMath3x3Matrix& matrix, const QelMathVector& vector)
      : _Matrix(matrix), _Vector(vector) {}
  /// A translation.
  explicit QelMathTransformation(const QelMathVector& translation) : _Vector(translation) {}
  /// A right-handed rotation about a line.
  QelMathTransformation(double angle, const QelMathLine& line);
  /// Moves geometry placed on the first axis onto the second.
  QelMathTransformation(const QelMathAxis& from, const QelMathAxis& to);

  /// A scaling about a centre. The ratio may be 0.
  static QelMathTransformation Homothety(const QelMathPoint& center, double ratio);

  /// A scaling along each direction of an axis, about its origin.
  static QelMathTransformation Affinity(const QelMathAxis& axis, double fx, double fy, double fz);

  /// Maps a world point to its coordinates in the axis. Dependent raw directions answer 1 and
  /// change nothing.
  QelMathDiagnostic SetFromAxisToOIJK(const QelMathAxis& axis);

  /// Maps coordinates in the axis to the world point. Dependent raw directions answer 1; the
  /// singular map is set all the same.
  QelMathDiagnostic SetFromOIJKToAxis(const QelMathAxis& axis);

  /// M and T.
  const QelMath3x3Matrix& GetMatrix() const { return _Matrix; }
  const QelMathVector& GetVector() const { return _Vector; }

  /// False, with `inverse` untouched, when M is singular.
  bool Inverse(QelMathTransformation& inverse) const;

  /// The image of a point.
  QelMathPoint operator*(const QelMathPoint& point) const {
    return QelMathPoint(_Matrix * QelMathVector(point) + _Vector);
  }

  /// The image of a vector, which ignores the translation.
  QelMathVector operator*(const QelMathVector& vector) const { return _Matrix * vector; }

  /// The image of an axis, a line or a plane; its directions are made orthonormal again.
  QelMathAxis operator*(const QelMathAxis& axis) const;
  QelMathLine operator*(const QelMathLine& line) const;
  QelMathPlane operator*(const QelMathPlane& plane) const;

  /// Composition: `first` acts first. `a *= b` is a * b.
  QelMathTransformation operator*(const QelMathTransformation& first) const {
    return {_Matrix * first._Matrix, _Matrix * first._Vector + _Vector};
  }
  QelMathTransformation& operator*=(const QelMathTransformation& first) {
    return *this = *this * first;
  }

  /// Exact comparison.
  bool operator==(const QelMathTransformation& other) const = default;

 private:
  QelMath3x3Matrix _Matrix;
  QelMathVector _Vector;
};

}  // namespace galvorn
