#pragma once

#include "platform/analysis/intersection/curve_pair.h"

namespace galvorn::analysis {

/// How the map of a merge is found.
enum class TieRule {
  /// The ends of the overlap are taken as its search left them, which may snap a parameter to the
  /// end of its curve; an interval whose middle misses is split, however short, for 40 passes.
  kSplitEveryMiss,
  /// Each end of the overlap is paired with the foot of its point of the first curve on the second;
  /// a stretch of the first curve shorter than twice the accuracy is not split, since no pair
  /// between its ends can be told from them; past 8192 pairs the map is given up, and so is one
  /// whose feet lie farther than the tolerance.
  kFootPairedEnds,
  /// As the one before, and the curves are also measured between the samples of the map, at the
  /// points that it pairs: none may lie farther apart than the tolerance, or than the tenth of the
  /// resolution that the map promises where the tolerance is finer.
  kHeldBetweenSamples,
  /// As the one before, and the slope of the map at each pair is that of the feet, the derivative
  /// of the foot condition, where the rules before took the ratio of the speeds: that ratio is the
  /// slope only where the curves coincide, so that beside curves apart the map missed the feet by
  /// more than it may at the checks, halving its miss with the intervals rather than dividing it by
  /// sixteen, and gave up past 8192 pairs. The callers of this rule also end an overlap that ends
  /// at an end of the second curve at the point of the first whose foot is that end.
  kFollowsTheFeet,
};

/// A new merged curve over an overlap of the two curves of a pair, with the parameter of the first.
/// The map is affine when that holds within a tenth of the resolution, and otherwise interpolates
/// the feet of the first curve as closely. Null when those feet are not monotone, or no map holds
/// within the bounds of the rule. The tolerance is that of the overlap.
QelEdgeCurve* MergeOverlap(const QelGeoFactory& factory, const QelCurve& first,
                           const QelCurve& second, const CurvePair& pair,
                           const CurveOverlap& overlap, TieRule rule, double tolerance);

}  // namespace galvorn::analysis
