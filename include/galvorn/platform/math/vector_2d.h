#pragma once

#include <cmath>
#include <concepts>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn {

class QelMathPoint2D;
class QelVyrOutput;

/// A vector of the plane: exactly two doubles. No operation gives NaN for a null vector.
class QelMathVector2D {
 public:
  /// The null vector.
  constexpr QelMathVector2D() = default;
  constexpr QelMathVector2D(double x, double y) : _Coord{x, y} {}
  constexpr explicit QelMathVector2D(const double* xy) : _Coord{xy[0], xy[1]} {}
  /// The vector from the origin to the point.
  template <std::same_as<QelMathPoint2D> Point>
  constexpr explicit QelMathVector2D(const Point& point) : QelMathVector2D(point.Data()) {}

  /// The coordinates, one at a time.
  constexpr double GetX() const { return _Coord[0]; }
  constexpr double GetY() const { return _Coord[1]; }
  constexpr void SetX(double x) { _Coord[0] = x; }
  constexpr void SetY(double y) { _Coord[1] = y; }

  /// The coordinates, both at once.
  constexpr void GetCoord(double& x, double& y) const {
    x = _Coord[0];
    y = _Coord[1];
  }
  constexpr void GetCoord(double* xy) const { GetCoord(xy[0], xy[1]); }
  constexpr void SetCoord(double x, double y) { *this = {x, y}; }
  constexpr void SetCoord(const double* xy) { *this = QelMathVector2D(xy); }

  /// Coordinate 0 or 1.
  double operator[](int i) const {
    QelMathCheckIndex(i, 2);
    return _Coord[i];
  }
  double& operator[](int i) {
    QelMathCheckIndex(i, 2);
    return _Coord[i];
  }

  /// The address of x, y.
  constexpr const double* Data() const { return _Coord; }
  constexpr double* Data() { return _Coord; }

  /// Exact comparison.
  constexpr bool operator==(const QelMathVector2D& other) const {
    return GetX() == other.GetX() && GetY() == other.GetY();
  }

  /// The operations of a vector space.
  constexpr QelMathVector2D operator+(const QelMathVector2D& v) const {
    return {GetX() + v.GetX(), GetY() + v.GetY()};
  }
  constexpr QelMathVector2D operator-(const QelMathVector2D& v) const {
    return {GetX() - v.GetX(), GetY() - v.GetY()};
  }
  constexpr QelMathVector2D operator-() const { return {-GetX(), -GetY()}; }
  constexpr QelMathVector2D operator*(double k) const { return {GetX() * k, GetY() * k}; }
  constexpr QelMathVector2D operator/(double k) const { return {GetX() / k, GetY() / k}; }
  constexpr QelMathVector2D& operator+=(const QelMathVector2D& v) { return *this = *this + v; }
  constexpr QelMathVector2D& operator-=(const QelMathVector2D& v) { return *this = *this - v; }
  constexpr QelMathVector2D& operator*=(double k) { return *this = *this * k; }
  constexpr QelMathVector2D& operator/=(double k) { return *this = *this / k; }

  /// The scalar product.
  constexpr double Dot(const QelMathVector2D& v) const {
    return GetX() * v.GetX() + GetY() * v.GetY();
  }

  /// The determinant: positive when v lies counter-clockwise of this vector.
  constexpr double Cross(const QelMathVector2D& v) const {
    return GetX() * v.GetY() - GetY() * v.GetX();
  }

  /// The vector after a counter-clockwise quarter turn.
  constexpr QelMathVector2D Perpendicular() const { return {-GetY(), GetX()}; }

  /// The Euclidean length and its square. The length is computed scaled when the plain sum of
  /// squares overflows or underflows (components past 1e154 or below 1e-154), so that it is right
  /// over the whole range of doubles; otherwise it is the root of that sum, bit for bit.
  constexpr double SquareNorm() const { return Dot(*this); }
  double Norm() const {
    const double square = SquareNorm();
    return IsPlainSquare(square) ? std::sqrt(square) : ScaledNorm();
  }

  /// Makes the vector unit and answers its former norm. A null vector stays null.
  double NormalizeOrZero() {
    const double norm = Norm();
    if (norm > 0) *this /= norm;
    return norm;
  }

  /// Makes the vector unit and answers its former norm. A null vector becomes (1, 0).
  double Normalize() {
    const double norm = NormalizeOrZero();
    if (norm == 0) *this = {1, 0};
    return norm;
  }

  /// A unit copy; (1, 0) for a null vector.
  QelMathVector2D Normalized() const {
    QelMathVector2D unit = *this;
    unit.Normalize();
    return unit;
  }

  /// The signed angle, in (-pi, pi], counter-clockwise positive. 0 when a vector is null.
  double GetAngleTo(const QelMathVector2D& v) const;
  double AngleTo(const QelMathVector2D& v) const { return GetAngleTo(v); }

  /// Whether the sine of the angle is at most 1e-9 in size. True for a null vector.
  bool IsParallel(const QelMathVector2D& v) const;

  /// Whether the cosine of the angle is at most 1e-9 in size. True for a null vector.
  bool IsOrthogonal(const QelMathVector2D& v) const;

  /// Splits the vector along and across a direction. The outputs may alias the inputs.
  /// A null direction gives a null parallel part.
  void OrthoComponents(const QelMathVector2D& direction, QelMathVector2D& parallel,
                       QelMathVector2D& orthogonal) const;

 private:
  /// Whether a sum of squares lost nothing to overflow or underflow: a normal number. A null
  /// vector, a NaN and an infinity take the scaled way too, which answers them alike.
  static constexpr bool IsPlainSquare(double square) {
    return square >= kLeastNormalSquare && square <= kGreatestSquare;
  }
  /// The length divided through by the largest component, then multiplied back.
  double ScaledNorm() const;

  /// Beyond these bounds the sum of squares has overflowed or lost digits to underflow.
  static constexpr double kLeastNormalSquare = 0x1p-1022;
  static constexpr double kGreatestSquare = 0x1.fffffffffffffp+1023;
  double _Coord[2] = {0, 0};
};

/// The product by a scalar.
constexpr QelMathVector2D operator*(double k, const QelMathVector2D& v) { return v * k; }

/// A unit vector of the plane, with the layout of a vector. Construction, assignment and
/// `SetCoord` normalise, so the default and a null vector give (1, 0); the other inherited
/// setters do not.
class QelMathDirection2D : public QelMathVector2D {
 public:
  /// The direction (1, 0).
  constexpr QelMathDirection2D() : QelMathVector2D(1, 0) {}
  QelMathDirection2D(const QelMathVector2D& vector) : QelMathVector2D(vector.Normalized()) {}
  QelMathDirection2D(double x, double y) : QelMathDirection2D(QelMathVector2D(x, y)) {}
  explicit QelMathDirection2D(const double* xy) : QelMathDirection2D(QelMathVector2D(xy)) {}

  /// Sets the coordinates, then normalises.
  void SetCoord(double x, double y) { *this = QelMathDirection2D(x, y); }
  void SetCoord(const double* xy) { *this = QelMathDirection2D(xy); }

  /// The opposite direction.
  QelMathDirection2D operator-() const {
    QelMathDirection2D opposite;
    opposite.QelMathVector2D::SetCoord(-GetX(), -GetY());  // already unit: no rounding
    return opposite;
  }
  using QelMathVector2D::operator-;
};

/// Prints "(x, y)".
QelVyrOutput& operator<<(QelVyrOutput& output, const QelMathVector2D& vector);

}  // namespace galvorn
