#pragma once

#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {

/// A point of the plane: exactly two doubles.
/// Points may be added and scaled, to form linear combinations.
class QelMathPoint2D {
 public:
  /// The origin.
  constexpr QelMathPoint2D() = default;
  constexpr QelMathPoint2D(double x, double y) : _Position(x, y) {}
  constexpr explicit QelMathPoint2D(const double* xy) : _Position(xy) {}
  /// The origin moved by the vector.
  constexpr explicit QelMathPoint2D(const QelMathVector2D& position) : _Position(position) {}

  /// The coordinates, one at a time.
  constexpr double GetX() const { return _Position.GetX(); }
  constexpr double GetY() const { return _Position.GetY(); }
  constexpr void SetX(double x) { _Position.SetX(x); }
  constexpr void SetY(double y) { _Position.SetY(y); }

  /// The coordinates, both at once.
  constexpr void GetCoord(double& x, double& y) const { _Position.GetCoord(x, y); }
  constexpr void GetCoord(double* xy) const { _Position.GetCoord(xy); }
  constexpr void SetCoord(double x, double y) { _Position.SetCoord(x, y); }
  constexpr void SetCoord(const double* xy) { _Position.SetCoord(xy); }

  /// Coordinate 0 or 1.
  double operator[](int i) const { return _Position[i]; }
  double& operator[](int i) { return _Position[i]; }

  /// The address of x, y.
  constexpr const double* Data() const { return _Position.Data(); }
  constexpr double* Data() { return _Position.Data(); }

  /// Exact comparison.
  constexpr bool operator==(const QelMathPoint2D& other) const = default;

  /// The vector from the other point to this one.
  constexpr QelMathVector2D operator-(const QelMathPoint2D& p) const {
    return _Position - p._Position;
  }

  /// Translations.
  constexpr QelMathPoint2D operator+(const QelMathVector2D& v) const {
    return QelMathPoint2D(_Position + v);
  }
  constexpr QelMathPoint2D operator-(const QelMathVector2D& v) const {
    return QelMathPoint2D(_Position - v);
  }
  constexpr QelMathPoint2D& operator+=(const QelMathVector2D& v) { return *this = *this + v; }
  constexpr QelMathPoint2D& operator-=(const QelMathVector2D& v) { return *this = *this - v; }

  /// Linear combinations of the coordinates.
  constexpr QelMathPoint2D operator+(const QelMathPoint2D& p) const { return *this + p._Position; }
  constexpr QelMathPoint2D operator-() const { return QelMathPoint2D(-_Position); }
  constexpr QelMathPoint2D operator*(double k) const { return QelMathPoint2D(_Position * k); }
  constexpr QelMathPoint2D operator/(double k) const { return QelMathPoint2D(_Position / k); }
  constexpr QelMathPoint2D& operator+=(const QelMathPoint2D& p) { return *this += p._Position; }
  constexpr QelMathPoint2D& operator-=(const QelMathPoint2D& p) { return *this -= p._Position; }
  constexpr QelMathPoint2D& operator*=(double k) { return *this = *this * k; }
  constexpr QelMathPoint2D& operator/=(double k) { return *this = *this / k; }

  /// The Euclidean distance and its square.
  double DistanceTo(const QelMathPoint2D& p) const { return (*this - p).Norm(); }
  constexpr double SquareDistanceTo(const QelMathPoint2D& p) const {
    return (*this - p).SquareNorm();
  }

 private:
  QelMathVector2D _Position;
};

/// The coordinates times a scalar.
constexpr QelMathPoint2D operator*(double k, const QelMathPoint2D& p) { return p * k; }

/// The point halfway between two others.
constexpr QelMathPoint2D Midpoint(const QelMathPoint2D& a, const QelMathPoint2D& b) {
  return (a + b) * 0.5;
}

/// Prints "(x, y)".
QelVyrOutput& operator<<(QelVyrOutput& output, const QelMathPoint2D& point);

}  // namespace galvorn
