/*
 * Keeps an axis-aligned box as a low and a high corner and answers growth, distance and
 * intersection queries on it. Distances and the box-to-box test share one per-axis separation,
 * while the line test clips the line against the three slabs. Empty boxes are handled before their
 * corners are used: they add nothing, intersect nothing and are infinitely far away.
 */
#include "galvorn/platform/math/box.h"

#include <algorithm>

#include "galvorn/platform/math/line.h"
#include "platform/math/thresholds.h"

namespace galvorn {
namespace {

/// The shortest vector between two boxes, with every component made positive.
QelMathVector Separation(const QelMathPoint& low, const QelMathPoint& high,
                         const QelMathPoint& otherLow, const QelMathPoint& otherHigh) {
  QelMathVector gap;
  // On each axis at most one difference is positive, and overlap leaves 0. For sides 0 to 2 and 5
  // to 6 the candidates are 0, 0 - 6 and 5 - 2, so the gap is 3.
  for (int k = 0; k < 3; ++k)
    gap[k] = std::max({0.0, low[k] - otherHigh[k], otherLow[k] - high[k]});
  return gap;
}

QelMathBox Inflated(QelMathBox box, double margin) {
  box.Inflate(margin);
  return box;
}

}  // namespace

QelMathBox::QelMathBox(double xMin, double xMax, double yMin, double yMax, double zMin,
                       double zMax) {
  // One reversed or NaN pair is enough to leave both corners at their defaults; the other pairs
  // are then dropped too.
  if (xMin <= xMax && yMin <= yMax && zMin <= zMax) {
    _Low = {xMin, yMin, zMin};
    _High = {xMax, yMax, zMax};
  }
}

void QelMathBox::GetExtremities(double& xMin, double& xMax, double& yMin, double& yMax,
                                double& zMin, double& zMax) const {
  _Low.GetCoord(xMin, yMin, zMin);
  _High.GetCoord(xMax, yMax, zMax);
}

void QelMathBox::AddInside(const QelMathPoint& point) {
  // The first point replaces both corners, so the corners of an empty box never enter the minimum
  // and maximum below.
  if (IsEmpty()) _Low = _High = point;
  for (int k = 0; k < 3; ++k) {
    _Low[k] = std::min(_Low[k], point[k]);
    _High[k] = std::max(_High[k], point[k]);
  }
}

void QelMathBox::AddInside(const QelMathBox& box) {
  if (box.IsEmpty()) return;
  AddInside(box._Low);
  AddInside(box._High);
}

void QelMathBox::Inflate(double margin) {
  // The result goes through the constructor, so a negative margin can use up the box: a side from
  // 0 to 2 with margin -1.5 would run from 1.5 to 0.5, and the corners fall back to their
  // defaults.
  if (IsEmpty()) return;
  *this = {_Low[0] - margin,  _High[0] + margin, _Low[1] - margin,
           _High[1] + margin, _Low[2] - margin,  _High[2] + margin};
}

double QelMathBox::DistanceTo(const QelMathPoint& point) const {
  // Answering the empty case before the root makes the plain and the squared distance return the
  // same QelMathInfinite.
  return IsEmpty() ? QelMathInfinite : std::sqrt(SquareDistanceTo(point));
}

double QelMathBox::DistanceTo(const QelMathBox& box) const {
  return IsEmpty() || box.IsEmpty() ? QelMathInfinite : std::sqrt(SquareDistanceTo(box));
}

double QelMathBox::SquareDistanceTo(const QelMathPoint& point) const {
  return IsEmpty() ? QelMathInfinite : Separation(_Low, _High, point, point).SquareNorm();
}

double QelMathBox::SquareDistanceTo(const QelMathBox& box) const {
  if (IsEmpty() || box.IsEmpty()) return QelMathInfinite;
  return Separation(_Low, _High, box._Low, box._High).SquareNorm();
}

bool QelMathBox::IsIntersecting(const QelMathBox& box, double gap) const {
  // The gap widens each side separately, so it is not a Euclidean distance: boxes 1 apart on both
  // x and y meet with a gap of 1, although they are about 1.41 apart.
  const QelMathBox wide = Inflated(*this, gap);
  if (wide.IsEmpty() || box.IsEmpty()) return false;
  return Separation(wide._Low, wide._High, box._Low, box._High) == QelMathVector();
}

bool QelMathBox::IsIntersecting(const QelMathLine& line, double gap) const {
  const QelMathBox wide = Inflated(*this, gap);
  if (wide.IsEmpty()) return false;

  // The line is inside for the parameters that the three slabs have in common.
  double entry = -QeldoubleMax;
  double exit = QeldoubleMax;
  for (int k = 0; k < 3; ++k) {
    const double origin = line.GetOrigin()[k];
    // A degenerate line gets speed 0 on all axes, which turns the test into one of its origin
    // against the widened box.
    const double speed = line.IsDegenerate() ? 0 : line.GetDirection()[k];
    // Without this slack, rounding would let a line slip past a box that is a point or a segment.
    const double slack = math_thresholds::kRounding *
                         (std::abs(origin) + std::abs(wide._Low[k]) + std::abs(wide._High[k]));
    const double below = wide._Low[k] - origin - slack;
    const double above = wide._High[k] - origin + slack;
    if (speed == 0) {
      if (below > 0 || above < 0) return false;
    } else {
      // A negative speed meets the high side first. With the origin at 0 and a slab from 2 to 4,
      // speed 2 gives parameters 1 to 2, and speed -2 gives -2 to -1, slack aside.
      entry = std::max(entry, (speed > 0 ? below : above) / speed);
      exit = std::min(exit, (speed > 0 ? above : below) / speed);
    }
  }
  // The line has no ends, so negative parameters count, and a line that only touches a corner,
  // with entry equal to exit, still intersects.
  return entry <= exit;
}

}  // namespace galvorn
