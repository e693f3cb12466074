#pragma once

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point_2d.h"

namespace galvorn {

/// A closed box of a parameter plane: an interval in u and one in v. It is empty by default,
/// and the empty box is neutral for `AddInside`.
class QelMathInterval2D {
 public:
  /// The empty box.
  QelMathInterval2D() = default;
  /// A box from its two intervals; a start above its end gives the empty box.
  QelMathInterval2D(const QelMathInterval& u, const QelMathInterval& v);
  QelMathInterval2D(double uMin, double uMax, double vMin, double vMax);

  /// Whether the box holds no point.
  bool IsEmpty() const { return _Empty; }

  /// The interval in u, then the one in v; [0, 0] when empty.
  QelMathInterval GetFirstInterval() const { return _Empty ? QelMathInterval() : _U; }
  QelMathInterval GetSecondInterval() const { return _Empty ? QelMathInterval() : _V; }

  /// The bounds in the order of the constructor: umin, umax, vmin, vmax. An empty box gives
  /// zeros.
  void GetExtremities(double& uMin, double& uMax, double& vMin, double& vMax) const;

  /// Grows the box to hold a point or another box.
  void AddInside(const QelMathPoint2D& point);
  void AddInside(const QelMathInterval2D& box);

 private:
  QelMathInterval _U, _V;
  bool _Empty = true;
};

}  // namespace galvorn
