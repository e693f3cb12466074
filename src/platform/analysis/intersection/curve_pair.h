#pragma once

#include <array>
#include <vector>

#include "platform/analysis/intersection/contact_walk.h"
#include "platform/analysis/search/gap_descent.h"

namespace galvorn::analysis {

/// A stretch along which two curves coincide. In a pair of parameters, u is that of the first curve
/// and v that of the second.
struct CurveOverlap {
  UV start;
  UV end;  ///< its u is the higher
  GapMinimum closest;
  double length = 0;
};

/// Where two curves meet, by rising parameter of the first.
struct CurveMeetings {
  std::vector<GapMinimum> points;
  std::vector<CurveOverlap> overlaps;
};

/// What counts as an overlap.
struct OverlapRule {
  double leastLength;
  /// Whether it may end at a break, or only at an end of one of the curves.
  bool endsAtBreaks;
};

/// Two ranges of curves, cut into flat pieces.
class CurvePair {
 public:
  CurvePair(const QelCurve& first, const QelMathInterval& firstRange, const QelCurve& second,
            const QelMathInterval& secondRange);

  /// Curve 0 or 1.
  const CurveTree& Tree(int side) const { return _Trees[side]; }

  /// A point of one side, with the foot on the other that a descent from a guess leads to.
  Contact Foot(int side, double t, double guess) const;

  /// One solution for each connected stretch within the tolerance, also across a seam.
  CurveMeetings Meet(double tolerance, const OverlapRule& rule) const;

 private:
  std::array<CurveTree, 2> _Trees;
};

}  // namespace galvorn::analysis
