#pragma once

#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelMathLine;
class QelMathPlane;

/// A frame of space: an origin and three directions, of either hand. They are orthonormal unless
/// set by `SetRawDirections`, which lets an axis carry the derivative of a frame.
class QelMathAxis {
 public:
  /// The canonical axis.
  constexpr QelMathAxis() = default;

  /// Applies `SetDirections` and ignores its answer.
  QelMathAxis(const QelMathPoint& origin, const QelMathVector& first, const QelMathVector& second,
              const QelMathVector& third)
      : _Origin(origin) {
    SetDirections(first, second, third);
  }

  /// The origin.
  const QelMathPoint& GetOrigin() const { return _Origin; }
  void SetOrigin(const QelMathPoint& origin) { _Origin = origin; }

  /// The directions.
  const QelMathVector& GetFirstDirection() const { return _First; }
  const QelMathVector& GetSecondDirection() const { return _Second; }
  const QelMathVector& GetThirdDirection() const { return _Third; }
  void GetDirections(QelMathVector& first, QelMathVector& second, QelMathVector& third) const {
    first = _First;
    second = _Second;
    third = _Third;
  }

  /// Gram-Schmidt in order, each sense kept. Dependent vectors answer 1 and leave a completed
  /// right-handed frame.
  QelMathDiagnostic SetDirections(const QelMathVector& first, const QelMathVector& second,
                                  const QelMathVector& third);

  /// `SetDirections` where the first two directions are known to span `base`, as `SetDirections`
  /// of `QelMathPlane` left them: the first two of the plane's, and its normal turned towards
  /// `third`. Answers 1, with a right-handed frame, when `third` lies in the plane.
  QelMathDiagnostic SetDirectionsOnPlane(const QelMathPlane& base, const QelMathVector& third);

  /// Stores three vectors as they are.
  void SetRawDirections(QelMathVector first, QelMathVector second, QelMathVector third) {
    _First = first;
    _Second = second;
    _Third = third;
  }

  /// The point of local coordinates (x, y, z).
  QelMathPoint EvalPoint(double x, double y, double z) const {
    return _Origin + _First * x + _Second * y + _Third * z;
  }

  /// Turns the origin and the directions about a line, right-handed.
  void Rotate(const QelMathLine& line, double angle);

  /// Prints the origin and the directions.
  void Dump(QelVyrOutput& output) const;

  /// Exact comparison.
  bool operator==(const QelMathAxis& other) const = default;

 private:
  QelMathPoint _Origin;
  QelMathVector _First = QelMathI;
  QelMathVector _Second = QelMathJ;
  QelMathVector _Third = QelMathK;
};

/// The canonical axis.
inline constexpr QelMathAxis QelMathOIJK;

}  // namespace galvorn
