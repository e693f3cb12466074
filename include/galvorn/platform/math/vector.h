#pragma once

#include <cmath>
#include <concepts>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn {

class QelMathPoint;
class QelVyrOutput;

/// A vector of space: exactly three doubles, so an array of vectors is a flat xyz array.
/// No operation needs unit arguments, and none gives NaN for a null vector.
class QelMathVector {
 public:
  /// The null vector.
  constexpr QelMathVector() = default;
  constexpr QelMathVector(double x, double y, double z) : _Coord{x, y, z} {}
  constexpr explicit QelMathVector(const double* xyz) : _Coord{xyz[0], xyz[1], xyz[2]} {}
  /// The vector from the origin to the point.
  template <std::same_as<QelMathPoint> Point>
  constexpr explicit QelMathVector(const Point& point) : QelMathVector(point.Data()) {}

  /// The coordinates, one at a time.
  constexpr double GetX() const { return _Coord[0]; }
  constexpr double GetY() const { return _Coord[1]; }
  constexpr double GetZ() const { return _Coord[2]; }
  constexpr void SetX(double x) { _Coord[0] = x; }
  constexpr void SetY(double y) { _Coord[1] = y; }
  constexpr void SetZ(double z) { _Coord[2] = z; }

  /// The coordinates, all at once.
  constexpr void GetCoord(double& x, double& y, double& z) const {
    x = _Coord[0];
    y = _Coord[1];
    z = _Coord[2];
  }
  constexpr void GetCoord(double* xyz) const { GetCoord(xyz[0], xyz[1], xyz[2]); }
  constexpr void SetCoord(double x, double y, double z) { *this = {x, y, z}; }
  constexpr void SetCoord(const double* xyz) { *this = QelMathVector(xyz); }

  /// Coordinate 0, 1 or 2.
  double operator[](int i) const {
    QelMathCheckIndex(i, 3);
    return _Coord[i];
  }
  double& operator[](int i) {
    QelMathCheckIndex(i, 3);
    return _Coord[i];
  }

  /// The address of x, y, z.
  constexpr const double* Data() const { return _Coord; }
  constexpr double* Data() { return _Coord; }

  /// Exact comparison.
  constexpr bool operator==(const QelMathVector& other) const {
    return GetX() == other.GetX() && GetY() == other.GetY() && GetZ() == other.GetZ();
  }

  /// The operations of a vector space.
  constexpr QelMathVector operator+(const QelMathVector& v) const {
    return {GetX() + v.GetX(), GetY() + v.GetY(), GetZ() + v.GetZ()};
  }
  constexpr QelMathVector operator-(const QelMathVector& v) const {
    return {GetX() - v.GetX(), GetY() - v.GetY(), GetZ() - v.GetZ()};
  }
  constexpr QelMathVector operator-() const { return {-GetX(), -GetY(), -GetZ()}; }
  constexpr QelMathVector operator*(double k) const { return {GetX() * k, GetY() * k, GetZ() * k}; }
  constexpr QelMathVector operator/(double k) const { return {GetX() / k, GetY() / k, GetZ() / k}; }
  constexpr QelMathVector& operator+=(const QelMathVector& v) { return *this = *this + v; }
  constexpr QelMathVector& operator-=(const QelMathVector& v) { return *this = *this - v; }
  constexpr QelMathVector& operator*=(double k) { return *this = *this * k; }
  constexpr QelMathVector& operator/=(double k) { return *this = *this / k; }

  /// The scalar product.
  constexpr double Dot(const QelMathVector& v) const {
    return GetX() * v.GetX() + GetY() * v.GetY() + GetZ() * v.GetZ();
  }

  /// The vector product this x v.
  constexpr QelMathVector Cross(const QelMathVector& v) const {
    return {GetY() * v.GetZ() - GetZ() * v.GetY(), GetZ() * v.GetX() - GetX() * v.GetZ(),
            GetX() * v.GetY() - GetY() * v.GetX()};
  }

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

  /// Makes the vector unit and answers its former norm. A null vector becomes (1, 0, 0).
  double Normalize() {
    const double norm = NormalizeOrZero();
    if (norm == 0) *this = {1, 0, 0};
    return norm;
  }

  /// A unit copy; (1, 0, 0) for a null vector.
  QelMathVector Normalized() const {
    QelMathVector unit = *this;
    unit.Normalize();
    return unit;
  }

  /// The unsigned angle, in [0, pi], accurate over the whole range. 0 when a vector is null.
  double GetAngleTo(const QelMathVector& v) const;
  double AngleTo(const QelMathVector& v) const { return GetAngleTo(v); }

  /// The right-handed angle about the reference between the parts orthogonal to it, in [0, 2 pi).
  /// A null part gives 0; a null reference gives the unsigned angle.
  double GetAngleTo(const QelMathVector& v, const QelMathVector& reference) const;
  double AngleTo(const QelMathVector& v, const QelMathVector& reference) const {
    return GetAngleTo(v, reference);
  }

  /// Whether the sine of the angle is at most 1e-9, in either sense. True for a null vector.
  bool IsParallel(const QelMathVector& v) const;

  /// Whether the cosine of the angle is at most 1e-9 in size. True for a null vector.
  bool IsOrthogonal(const QelMathVector& v) const;

  /// Splits the vector along and across a direction. The outputs may alias the inputs.
  /// A null direction gives a null parallel part.
  void OrthoComponents(const QelMathVector& direction, QelMathVector& parallel,
                       QelMathVector& orthogonal) const;

  /// The part of the vector across a direction; all of it for a null direction.
  QelMathVector OrthogonalPart(const QelMathVector& direction) const;

  /// A unit vector orthogonal to this one, always the same. z gives x; null counts as x.
  QelMathVector AnyOrthogonal() const;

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
  double _Coord[3] = {0, 0, 0};
};

/// The product by a scalar.
constexpr QelMathVector operator*(double k, const QelMathVector& v) { return v * k; }

/// Prints "(x, y, z)".
QelVyrOutput& operator<<(QelVyrOutput& output, const QelMathVector& vector);

/// A unit vector, with the layout of a vector. Construction, assignment and `SetCoord` normalise,
/// so a null vector gives (1, 0, 0); the other inherited setters do not.
class QelMathDirection : public QelMathVector {
 public:
  /// The direction (1, 0, 0).
  constexpr QelMathDirection() : QelMathVector(1, 0, 0) {}
  QelMathDirection(const QelMathVector& vector) : QelMathVector(vector.Normalized()) {}
  QelMathDirection(double x, double y, double z) : QelMathDirection(QelMathVector(x, y, z)) {}
  explicit QelMathDirection(const double* xyz) : QelMathDirection(QelMathVector(xyz)) {}

  /// The direction that holds this vector as it is, unit or not.
  static constexpr QelMathDirection FromRaw(const QelMathVector& vector) {
    QelMathDirection direction;
    direction.SetRaw(vector);
    return direction;
  }

  /// Stores the vector as it is, unit or not.
  constexpr void SetRaw(const QelMathVector& vector) { QelMathVector::operator=(vector); }

  /// Sets the coordinates, then normalises.
  void SetCoord(double x, double y, double z) { *this = QelMathDirection(x, y, z); }
  void SetCoord(const double* xyz) { *this = QelMathDirection(xyz); }

  /// The opposite direction.
  constexpr QelMathDirection operator-() const { return FromRaw(QelMathVector::operator-()); }
  using QelMathVector::operator-;
};

/// The unit axes.
inline constexpr QelMathDirection QelMathI = QelMathDirection::FromRaw({1, 0, 0});
inline constexpr QelMathDirection QelMathJ = QelMathDirection::FromRaw({0, 1, 0});
inline constexpr QelMathDirection QelMathK = QelMathDirection::FromRaw({0, 0, 1});

using QelListValQelMathVector = QelList<QelMathVector>;
using QelListPtrQelMathVector = QelList<QelMathVector*>;

}  // namespace galvorn
