#pragma once

#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelMathLine;

/// A closed box along the world axes. It may be flat, a single point, or empty.
class QelMathBox {
 public:
  /// The empty box, neutral for `AddInside`.
  constexpr QelMathBox() = default;
  /// A lower bound above its upper bound gives the empty box.
  QelMathBox(double xMin, double xMax, double yMin, double yMax, double zMin, double zMax);

  /// Whether the box holds no point.
  bool IsEmpty() const { return _Low.GetX() > _High.GetX(); }

  /// The bounds. Those of the empty box are `QelMathInfinite` (low) and its opposite (high).
  const QelMathPoint& GetLow() const { return _Low; }
  const QelMathPoint& GetHigh() const { return _High; }
  /// The bounds in the order of the constructor: x, y, then z, low before high.
  void GetExtremities(double& xMin, double& xMax, double& yMin, double& yMax, double& zMin,
                      double& zMax) const;

  /// The centre; the origin when empty.
  QelMathPoint GetCenter() const { return Midpoint(_Low, _High); }

  /// The length of the diagonal; 0 when empty.
  double GetDiagonal() const { return IsEmpty() ? 0 : _Low.DistanceTo(_High); }

  /// Grows the box to hold a point or another box.
  void AddInside(const QelMathPoint& point);
  void AddInside(const QelMathBox& box);

  /// Moves every face outwards. The empty box stays empty; a negative margin may empty a box.
  void Inflate(double margin);

  /// The exact least distance: 0 on overlap, `QelMathInfinite` when a box is empty.
  double DistanceTo(const QelMathPoint& point) const;
  double DistanceTo(const QelMathBox& box) const;

  /// Its square; `QelMathInfinite` too when a box is empty.
  double SquareDistanceTo(const QelMathPoint& point) const;
  double SquareDistanceTo(const QelMathBox& box) const;

  /// Whether this box, inflated by the gap, meets another box or an infinite line.
  /// Touching counts.
  bool IsIntersecting(const QelMathBox& box, double gap = 0) const;
  bool IsIntersecting(const QelMathLine& line, double gap = 0) const;

 private:
  QelMathPoint _Low{QelMathInfinite, QelMathInfinite, QelMathInfinite};
  QelMathPoint _High = -_Low;
};

}  // namespace galvorn
