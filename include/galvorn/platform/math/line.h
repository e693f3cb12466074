#pragma once

#include "galvorn/platform/math/math_curve.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

/// An infinite line. Its direction is unit, so parameters are signed lengths from the origin.
///
/// A null vector or equal points give a degenerate line: its direction is (1, 0, 0), and
/// projections and distances refer to the origin alone.
class QelMathLine : public QelMathCurve {
 public:
  /// Diagnostics of the distance between two lines.
  static constexpr int kOneClosestPair = 1;
  static constexpr int kParallel = 2;

  /// The x axis.
  QelMathLine() = default;
  QelMathLine(const QelMathPoint& origin, const QelMathVector& direction) : _Origin(origin) {
    SetDirection(direction);
  }
  /// From the first point towards the second.
  QelMathLine(const QelMathPoint& from, const QelMathPoint& to) : QelMathLine(from, to - from) {}

  const char* IsA() const override { return "QelMathLine"; }
  bool IsATypeOf(QelMathCurveType type) const override { return type == QelMathLineType; }

  /// The point of parameter 0.
  const QelMathPoint& GetOrigin() const { return _Origin; }
  void SetOrigin(const QelMathPoint& origin) { _Origin = origin; }

  /// The unit direction.
  const QelMathDirection& GetDirection() const { return _Direction; }
  void SetDirection(const QelMathVector& direction) {
    _Degenerate = direction.SquareNorm() == 0;
    _Direction = direction;
  }

  /// Whether the direction given was null.
  bool IsDegenerate() const { return _Degenerate; }

  /// The point of parameter t.
  QelMathPoint EvalPoint(double t) const { return _Origin + _Direction * t; }

  /// The parameter of the foot of a point.
  double GetParameter(const QelMathPoint& point) const {
    return _Degenerate ? 0 : (point - _Origin).Dot(_Direction);
  }

  /// The foot of a point.
  QelMathPoint Project(const QelMathPoint& point) const { return EvalPoint(GetParameter(point)); }

  /// The distance to a point, and its square.
  double DistanceTo(const QelMathPoint& point) const { return std::sqrt(SquareDistanceTo(point)); }
  double SquareDistanceTo(const QelMathPoint& point) const;

  /// The distance to another line; t is on this one. The diagnostic is `kOneClosestPair`, or
  /// `kParallel` for parallel or degenerate lines: t is then the foot of the other origin, and
  /// tOther is 0.
  double DistanceTo(const QelMathLine& other, double& t, double& tOther, int& diagnostic) const;
  double Distance(const QelMathLine& other, double& t, double& tOther, int& diagnostic) const {
    return DistanceTo(other, t, tOther, diagnostic);
  }

  /// The same, with the two closest points.
  double DistanceTo(const QelMathLine& other, QelMathPoint& point, QelMathPoint& otherPoint,
                    int& diagnostic) const;

  /// True when the lines have one closest pair, at most `tolerance` apart, with both parameters in
  /// [-bound, bound].
  bool Intersect(const QelMathLine& other, double bound, double tolerance, double& t,
                 double& tOther) const;

  /// Prints the origin and the direction.
  void Dump(QelVyrOutput& output) const;

 private:
  QelMathPoint _Origin;
  QelMathDirection _Direction;
  bool _Degenerate = false;
};

}  // namespace galvorn
