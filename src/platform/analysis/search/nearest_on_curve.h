#pragma once

#include <memory>
#include <optional>

#include "platform/analysis/search/curve_tree.h"

namespace galvorn::analysis {

/// A point of a curve, and its distance from the point of a search.
struct CurveFoot {
  double t = 0;
  double distance = 0;
};

/// What a caller already knows of a nearest point.
struct NearestHints {
  std::optional<double> start;     ///< gives a first bound, and wins ties
  double upperBound = kUnbounded;  ///< farther pieces are skipped
};

/// The nearest point over the whole tree, to rounding. It does not allocate.
CurveFoot NearestOnCurve(const CurveTree& tree, const QelMathPoint& point,
                         const NearestHints& hints = {});

/// Finishes a root of (C - point) . C' on the true curve, from a close guess, within the span.
CurveFoot FinishFoot(const CurveEvaluator& curve, const CurveSpan& span, const QelMathPoint& point,
                     double guess);

/// How the nearest points of a helix of constant radius are sought.
enum class HelixFeet {
  /// On its tree, as on any curve. A helix of many turns crowds the tree's pieces, which then stop
  /// at its depth bound each holding turns: every search visits them all.
  kOnTheTree,
  /// In closed form within a turn of the point's height, where the nearest point lies.
  kWithinATurn,
};

/// Finds nearest points on a range of a curve: in closed form on a line, a circle and, as the
/// caller asks, a helix of constant radius; otherwise on a tree: the one kept with the curve when
/// its kind keeps one, which each search asks for again, or else its own, which the first search
/// builds.
class CurveLocator {
 public:
  CurveLocator(const CurveEvaluator& curve, const QelMathInterval& range,
               HelixFeet helixFeet = HelixFeet::kOnTheTree);

  const QelMathInterval& Range() const { return _Range; }
  CurveFoot Nearest(const QelMathPoint& point, const NearestHints& hints = {});

 private:
  CurveEvaluator _Curve;
  QelMathInterval _Range;
  const QelLine* _Line;
  const QelCircle* _Circle;
  const QelHelix* _Helix;  ///< of constant radius, where the caller asks for it in closed form
  std::shared_ptr<const CurveTree> _Tree;
  bool _IsKept = false;  ///< the tree is the curve's
};

}  // namespace galvorn::analysis
