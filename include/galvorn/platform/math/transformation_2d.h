#pragma once

#include "galvorn/platform/math/axis_2d.h"
#include "galvorn/platform/math/matrix_2x2.h"

namespace galvorn {

/// Any affine map of the plane, p -> M p + V. `A * B` applies B first.
class QelMathTransformation2D {
 public:
  /// The identity.
  constexpr QelMathTransformation2D() = default;
  QelMathTransformation2D(const QelMath2x2Matrix& matrix, const QelMathVector2D& vector)
      : _Matrix(matrix), _Vector(vector) {}
  /// A translation.
  explicit QelMathTransformation2D(const QelMathVector2D& translation) : _Vector(translation) {}
  /// Maps the first axis onto the second.
  QelMathTransformation2D(const QelMathAxis2D& from, const QelMathAxis2D& to);

  /// Sends three points to their images. Aligned sources answer 1 and change nothing.
  QelMathDiagnostic Set(const QelMathPoint2D& source1, const QelMathPoint2D& source2,
                        const QelMathPoint2D& source3, const QelMathPoint2D& image1,
                        const QelMathPoint2D& image2, const QelMathPoint2D& image3);

  /// M row by row, then V. They are stored as given, so zeros stay exact.
  void GetCoef(double& m11, double& m12, double& m21, double& m22, double& t1, double& t2) const;
  void SetCoef(double m11, double m12, double m21, double m22, double t1, double t2) {
    *this = {{m11, m12, m21, m22}, {t1, t2}};
  }

  /// M and V.
  const QelMath2x2Matrix& GetMatrix() const { return _Matrix; }
  const QelMathVector2D& GetVector() const { return _Vector; }

  /// The determinant of M.
  double Determinant() const { return _Matrix.Determinant(); }

  /// False, with `inverse` untouched, when M is singular.
  bool Inverse(QelMathTransformation2D& inverse) const;

  /// The image of a point.
  QelMathPoint2D operator*(const QelMathPoint2D& point) const {
    return QelMathPoint2D(_Matrix * QelMathVector2D(point) + _Vector);
  }

  /// The image of a vector, which ignores the translation.
  QelMathVector2D operator*(const QelMathVector2D& vector) const { return _Matrix * vector; }

  /// Composition: `first` acts first.
  QelMathTransformation2D operator*(const QelMathTransformation2D& first) const {
    return {_Matrix * first._Matrix, _Matrix * first._Vector + _Vector};
  }

  /// Exact comparison.
  bool operator==(const QelMathTransformation2D& other) const = default;

  /// Prints the rows of M, then V.
  void Dump(QelVyrOutput& output) const;

 private:
  QelMath2x2Matrix _Matrix;
  QelMathVector2D _Vector;
};

}  // namespace galvorn
