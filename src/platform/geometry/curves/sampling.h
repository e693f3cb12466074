#pragma once

#include <functional>
#include <vector>

#include "galvorn/platform/geometry/curve.h"

namespace galvorn::curves {

/// The limits with the curve's reference; its current ones when they are unset.
inline QelCrvLimits RangeOn(const QelCurve& curve, QelCrvLimits limits) {
  if (limits.IsEmpty()) return curve.GetLimits();
  limits.SetReference(curve.GetParamReference());
  return limits;
}

/// Parameter `index`, from 0, of `count` even ones with exact ends. A single one is the high end.
inline QelCrvParam EvenParam(const QelCrvLimits& limits, int index, int count) {
  return {count > 1 ? static_cast<double>(index) / (count - 1) : 1.0, limits};
}

/// A number of steps from a real estimate: at least 1, and bounded whatever the estimate. An
/// estimate beyond the bound is reported.
int BoundedSteps(double estimate);

/// Finds the points of a sampled curve that are nearest to given ones.
class NearestPointSearch {
 public:
  /// Writes the position and the derivatives up to an order.
  using Evaluator = std::function<void(const QelCrvParam&, int, QelCrvDerivatives&)>;

  struct Foot {
    QelCrvParam param;
    double distance;
  };

  /// The samples are those of `QelCurve::GetSampleParams`.
  NearestPointSearch(Evaluator evaluator, std::vector<QelCrvParam> samples);

  /// On the curve's own points, within the limits.
  NearestPointSearch(const QelCurve& curve, const QelCrvLimits& limits);

  Foot Find(const QelMathPoint& point) const;

  /// The samples, and the length of their polygon.
  const std::vector<QelMathPoint>& GetPoints() const { return _Points; }
  double GetLength() const;

 private:
  void RefineStep(std::size_t step, const QelMathPoint& point, Foot& best) const;

  Evaluator _Evaluator;
  std::vector<QelCrvParam> _Params;
  std::vector<QelMathPoint> _Points;
  std::vector<QelMathVector> _Tangents;
};

/// The nearest parameter over the maximal limits. The current limits win a tie, as on a closed
/// curve.
QelCrvParam FindNearest(const QelCurve& curve, const NearestPointSearch::Evaluator& evaluator,
                        const QelMathPoint& point);

}  // namespace galvorn::curves
