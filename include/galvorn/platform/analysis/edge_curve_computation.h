#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// Merges two curves that coincide over a stretch into one edge curve.
///
/// The map between their parameters is affine when that holds within a tenth of the resolution;
/// otherwise it interpolates the feet of the first curve on the second, as closely. From
/// `QelVyrVersionLevel_EdgeCurve_FootPairedEnds` on:
/// - each end of the result is paired with the foot of its point on the second curve, so that the
///   merges of neighbouring curves with one curve end at one point of it;
/// - a stretch of the first curve shorter than a tenth of the resolution is not split to find the
///   map;
/// - there is no result where the map would need more than 8192 pairs, or where a foot that it
///   samples lies farther than the tolerance (the search of the common stretch steps over what is
///   shorter than its steps);
/// - `Run` raises `QelMathInputError` 0x20008 where a curve reaches past the factory's infinite
///   length within its limits.
///
/// From `QelVyrVersionLevel_EdgeCurve_GapMeasuredBetweenSamples` on, as the intersection of curves,
/// the curves are also measured between the samples of the map, at the points that it pairs: there
/// is no result where they lie farther apart than the tolerance (or a tenth of the resolution, if
/// that is more), and the result's gap is the largest distance found. Before it the gap is that of
/// the sampled feet, and the curves may part more between them.
///
/// From `QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet` on, the map follows the feet:
/// - its slope at each pair is that of the feet, d s / d t = C1'(t) . C2'(s) / (|C2'(s)|^2 -
///   (C1(t) - C2(s)) . C2''(s)), so that halving its intervals divides its miss by some sixteen
///   also where the curves lie apart; before it the slope was the ratio of the speeds, which is
///   that of the feet only where the curves coincide, the miss only halved, and curves 0.2 apart
///   along a border 4e4 long at a resolution of 1e-5 were refused past 8192 pairs;
/// - where the stretch ends at an end of the second curve, it ends at the point of the first whose
///   foot is that end, where the first crosses the normal plane of the second there; before it the
///   stretch ended at the foot of that end on the first curve, whose own foot may lie short of the
///   end, or past which the feet stand still at it, which no map follows, and there was no result;
/// - the map and the gap it answers are held to no less than 64 roundings of the largest coordinate
///   of the curves, which passes the tenth of the resolution beyond some 1e9 resolutions from the
///   origin: before it the map split every interval where the feet, known no closer, missed it, up
///   to its 8192 pairs.
class QelEdgeCurveComputation : public QelAnalysisOperator {
 public:
  virtual void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) = 0;
  /// How far the curves may part; ten resolutions by default. A tolerance that is negative, not
  /// finite or beyond the factory's infinite length raises `QelMathInputError` 0x20008, naming it
  /// with its value and bounds, and the operator keeps the one it had.
  virtual void SetTolerance(double tolerance) = 0;

  /// A new `QelMergedCurve` over the common stretch, with the parameter of the first curve, at each
  /// call. Null before a run, and when the curves part by more than the tolerance or the map is
  /// not monotone.
  virtual QelEdgeCurve* GetEdgeCurve() const = 0;

  /// Deletes the operator.
  void Release() { delete this; }
};

using QelIPGMEdgeCurveComputation = QelEdgeCurveComputation;

/// Creates the computation, not run. Either curve may be an edge curve. The configuration sets the
/// behaviour level; none is level 0.
QelEdgeCurveComputation* QelCreateEdgeCurveComputation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelCurve* first, const QelCurve* second);

/// The same.
inline QelIPGMEdgeCurveComputation* QelPGMCreateEdgeCurveComputation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelCurve* first, const QelCurve* second) {
  return QelCreateEdgeCurveComputation(factory, configuration, first, second);
}

}  // namespace galvorn
