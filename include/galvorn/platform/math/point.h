#pragma once

#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// A point of space: exactly three doubles, so an array of points is a flat xyz array.
/// Points may be added and scaled, to form linear combinations.
class QelMathPoint {
 public:
  /// The origin.
  constexpr QelMathPoint() = default;
  constexpr QelMathPoint(double x, double y, double z) : _Position(x, y, z) {}
  constexpr explicit QelMathPoint(const double* xyz) : _Position(xyz) {}
  /// The origin moved by the vector.
  constexpr explicit QelMathPoint(const QelMathVector& position) : _Position(position) {}

  /// The coordinates, one at a time.
  constexpr double GetX() const { return _Position.GetX(); }
  constexpr double GetY() const { return _Position.GetY(); }
  constexpr double GetZ() const { return _Position.GetZ(); }
  constexpr void SetX(double x) { _Position.SetX(x); }
  constexpr void SetY(double y) { _Position.SetY(y); }
  constexpr void SetZ(double z) { _Position.SetZ(z); }

  /// The coordinates, all at once.
  constexpr void GetCoord(double& x, double& y, double& z) const { _Position.GetCoord(x, y, z); }
  constexpr void GetCoord(double* xyz) const { _Position.GetCoord(xyz); }
  constexpr void SetCoord(double x, double y, double z) { _Position.SetCoord(x, y, z); }
  constexpr void SetCoord(const double* xyz) { _Position.SetCoord(xyz); }

  /// Coordinate 0, 1 or 2.
  double operator[](int i) const { return _Position[i]; }
  double& operator[](int i) { return _Position[i]; }

  /// The address of x, y, z.
  constexpr const double* Data() const { return _Position.Data(); }
  constexpr double* Data() { return _Position.Data(); }

  /// Exact comparison.
  constexpr bool operator==(const QelMathPoint& other) const = default;

  /// The vector from the other point to this one.
  constexpr QelMathVector operator-(const QelMathPoint& p) const { return _Position - p._Position; }

  /// Translations.
  constexpr QelMathPoint operator+(const QelMathVector& v) const {
    return QelMathPoint(_Position + v);
  }
  constexpr QelMathPoint operator-(const QelMathVector& v) const {
    return QelMathPoint(_Position - v);
  }
  constexpr QelMathPoint& operator+=(const QelMathVector& v) { return *this = *this + v; }
  constexpr QelMathPoint& operator-=(const QelMathVector& v) { return *this = *this - v; }

  /// Linear combinations of the coordinates.
  constexpr QelMathPoint operator+(const QelMathPoint& p) const { return *this + p._Position; }
  constexpr QelMathPoint operator-() const { return QelMathPoint(-_Position); }
  constexpr QelMathPoint operator*(double k) const { return QelMathPoint(_Position * k); }
  constexpr QelMathPoint operator/(double k) const { return QelMathPoint(_Position / k); }
  constexpr QelMathPoint& operator+=(const QelMathPoint& p) { return *this += p._Position; }
  constexpr QelMathPoint& operator-=(const QelMathPoint& p) { return *this -= p._Position; }
  constexpr QelMathPoint& operator*=(double k) { return *this = *this * k; }
  constexpr QelMathPoint& operator/=(double k) { return *this = *this / k; }

  /// The Euclidean distance and its square.
  double DistanceTo(const QelMathPoint& p) const { return (*this - p).Norm(); }
  constexpr double SquareDistanceTo(const QelMathPoint& p) const {
    return (*this - p).SquareNorm();
  }

 private:
  QelMathVector _Position;
};

/// The coordinates times a scalar.
constexpr QelMathPoint operator*(double k, const QelMathPoint& p) { return p * k; }

/// The point halfway between two others.
constexpr QelMathPoint Midpoint(const QelMathPoint& a, const QelMathPoint& b) {
  return (a + b) * 0.5;
}

/// Prints "(x, y, z)".
QelVyrOutput& operator<<(QelVyrOutput& output, const QelMathPoint& point);

/// The origin.
inline constexpr QelMathPoint QelMathO;

using QelListValQelMathPoint = QelList<QelMathPoint>;
using QelListPtrQelMathPoint = QelList<QelMathPoint*>;

}  // namespace galvorn
