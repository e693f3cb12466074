#pragma once

#include "galvorn/platform/math/point_2d.h"

namespace galvorn {

/// An infinite line of the plane. Its direction is unit, so parameters are signed lengths.
///
/// A null vector or equal points give a degenerate line: its direction is (1, 0), and projections
/// and distances refer to the origin alone.
class QelMathLine2D {
 public:
  /// Answers of `Intersect`.
  static constexpr int kParallel = 0;
  static constexpr int kOnePoint = 1;
  static constexpr int kSameLine = 2;

  /// The x axis.
  QelMathLine2D() = default;
  QelMathLine2D(const QelMathPoint2D& origin, const QelMathVector2D& direction) : _Origin(origin) {
    SetDirection(direction);
  }
  /// From the first point towards the second.
  QelMathLine2D(const QelMathPoint2D& from, const QelMathPoint2D& to)
      : QelMathLine2D(from, to - from) {}

  /// The point of parameter 0.
  const QelMathPoint2D& GetOrigin() const { return _Origin; }
  void SetOrigin(const QelMathPoint2D& origin) { _Origin = origin; }

  /// The unit direction.
  const QelMathVector2D& GetDirection() const { return _Direction; }
  void SetDirection(const QelMathVector2D& direction) {
    _Direction = direction;
    _Degenerate = _Direction.Normalize() == 0;
  }

  /// Whether the direction given was null.
  bool IsDegenerate() const { return _Degenerate; }

  /// The point of parameter t.
  QelMathPoint2D EvalPoint(double t) const { return _Origin + _Direction * t; }

  /// The parameter of the foot of a point.
  double GetParameter(const QelMathPoint2D& point) const {
    return _Degenerate ? 0 : (point - _Origin).Dot(_Direction);
  }

  /// The foot of a point.
  QelMathPoint2D Project(const QelMathPoint2D& point) const {
    return EvalPoint(GetParameter(point));
  }

  /// The distance to a point, and its square.
  double DistanceTo(const QelMathPoint2D& point) const;
  double SquareDistanceTo(const QelMathPoint2D& point) const {
    const double distance = DistanceTo(point);
    return distance * distance;
  }

  /// Answers `kOnePoint` with its parameter on each line, `kSameLine` for parallel lines at most
  /// `tolerance` (or rounding) apart, else `kParallel`, which includes degenerate lines. Without a
  /// single point, t is the foot of the other origin and tOther is 0.
  int Intersect(const QelMathLine2D& other, double& t, double& tOther, double tolerance = 0) const;

 private:
  QelMathPoint2D _Origin;
  QelMathVector2D _Direction{1, 0};
  bool _Degenerate = false;
};

}  // namespace galvorn
