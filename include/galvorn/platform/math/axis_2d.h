#pragma once

#include "galvorn/platform/math/point_2d.h"

namespace galvorn {

/// A frame of the plane: an origin and two orthonormal directions, of either hand.
class QelMathAxis2D {
 public:
  /// The canonical axis.
  constexpr QelMathAxis2D() = default;

  /// The first direction is kept; the second is made orthogonal to it, on its own side.
  /// Parallel directions give a counter-clockwise frame.
  QelMathAxis2D(const QelMathPoint2D& origin, const QelMathVector2D& first,
                const QelMathVector2D& second)
      : _Origin(origin), _First(first.Normalized()), _Second(_First.Perpendicular()) {
    if (!first.IsParallel(second) && first.Cross(second) < 0) _Second = -_Second;
  }

  /// The origin and the unit directions.
  const QelMathPoint2D& GetOrigin() const { return _Origin; }
  const QelMathVector2D& GetFirstDirection() const { return _First; }
  const QelMathVector2D& GetSecondDirection() const { return _Second; }
  /// Takes two directions that are orthonormal already, and keeps their last bits.
  void SetRawDirections(const QelMathVector2D& first, const QelMathVector2D& second) {
    _First = first;
    _Second = second;
  }

 private:
  QelMathPoint2D _Origin;
  QelMathVector2D _First{1, 0};
  QelMathVector2D _Second{0, 1};
};

}  // namespace galvorn
