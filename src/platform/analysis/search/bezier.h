#pragma once

#include <optional>

#include "galvorn/platform/math/box.h"
#include "platform/analysis/search/roots.h"

// The Bezier forms that stand for pieces of curves and surfaces. They are views on poles of four
// doubles (w x, w y, w z, w), with w > 0, as `QelSplitBezier` takes them.

namespace galvorn::analysis {

inline constexpr int kPoleWidth = 4;
/// Spans of a higher degree are approximated like any other geometry, so arrays have fixed sizes.
inline constexpr int kMaxArcDegree = 15;
inline constexpr int kMaxPatchDegree = 9;
inline constexpr int kMaxPatchPoles = (kMaxPatchDegree + 1) * (kMaxPatchDegree + 1);

/// Writes a point with its weight as a pole.
inline void StorePole(const QelMathPoint& point, double weight, double* pole) {
  (point * weight).GetCoord(pole);
  pole[3] = weight;
}

/// The point of a pole.
inline QelMathPoint PointOfPole(const double* pole) {
  return pole[3] == 1 ? QelMathPoint(pole) : QelMathPoint(pole) / pole[3];
}

/// w (pole - origin).
inline QelMathVector WeightedOffset(const double* pole, const QelMathPoint& origin) {
  return QelMathPoint(pole) - origin * pole[3];
}

/// A Bezier arc on [0, 1].
struct BezierArc {
  int degree = 0;
  bool rational = false;
  const double* poles = nullptr;

  const double* Pole(int i) const { return poles + kPoleWidth * i; }
  QelMathPoint Point(int i) const { return PointOfPole(Pole(i)); }
  double Weight(int i) const { return Pole(i)[3]; }

  /// The box of the poles, which holds the arc.
  QelMathBox Box() const;
  /// The greatest distance of a pole from the chord, which bounds that of the arc.
  double Sag() const;
  /// The total turn of the polygon in radians, which bounds that of the tangent.
  double Turn() const;
  /// A polynomial with the sign and the roots of (C - point) . C'.
  BernsteinPolynomial FootPolynomial(const QelMathPoint& point) const;
};

/// A Bezier patch on [0, 1]^2. Pole (i, j) is at i (degreeV + 1) + j, with i along u.
struct BezierPatch {
  int degreeU = 0;
  int degreeV = 0;
  bool rational = false;
  const double* poles = nullptr;

  int PoleCount() const { return (degreeU + 1) * (degreeV + 1); }
  const double* Pole(int i, int j) const { return poles + kPoleWidth * (i * (degreeV + 1) + j); }
  QelMathPoint Point(int i, int j) const { return PointOfPole(Pole(i, j)); }
  double Weight(int i, int j) const { return Pole(i, j)[3]; }

  /// The box of the poles, which holds the patch.
  QelMathBox Box() const;
  /// The unit direction of a line that every pole lies on, to the rounding of their coordinates,
  /// or nothing where they span an area: the patch then lies on that line. Poles that meet in one
  /// point lie on any line, and give the x axis.
  std::optional<QelMathVector> LineOfPoles() const;
  /// How much the net turns along u or v, in radians: the bend of its lines in that direction,
  /// and the swing of the legs that cross them.
  double Turn(bool alongU) const;
  /// Writes the poles of the two halves along u or v.
  void Halve(bool alongU, double* low, double* high) const;
  /// The patch over a rectangle of its ratios, [lowU, highU] x [lowV, highV] within [0, 1]^2, on
  /// `poles`, which has room for `kMaxPatchPoles`.
  BezierPatch Part(double lowU, double highU, double lowV, double highV, double* poles) const;
};

/// The closest points of two segments, as ratios, and their distance.
struct SegmentGap {
  double first;
  double second;
  double distance;
};
SegmentGap GapBetweenSegments(const QelMathPoint& firstStart, const QelMathPoint& firstEnd,
                              const QelMathPoint& secondStart, const QelMathPoint& secondEnd);

/// The ratio of the point of a segment that is nearest to a given point.
double NearestRatioOnSegment(const QelMathPoint& start, const QelMathPoint& end,
                             const QelMathPoint& point);

/// The distance from a point to a segment.
inline double DistanceToSegment(const QelMathPoint& point, const QelMathPoint& start,
                                const QelMathPoint& end) {
  return point.DistanceTo(start + (end - start) * NearestRatioOnSegment(start, end, point));
}

}  // namespace galvorn::analysis
