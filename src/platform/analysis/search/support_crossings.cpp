/*
 * Finds where a p-curve passes from one arc of its support to another. Each parameter direction
 * with breaks is treated as a function of t and cut into monotone stretches, on which knot values
 * are bracketed and solved for. The crossings of both directions are then sorted and thinned
 * together. Call SupportHasBreaks first, because SupportCrossings reads the support without a null
 * check.
 */
#include "platform/analysis/search/support_crossings.h"

#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

/// Steps per span in which a coordinate is taken to turn back at most once.
constexpr int kTurningSteps = 16;
/// Crossings closer than this ratio of the span are one.
constexpr double kSameCrossing = 1e-9;

// A periodic vector counts even with a single arc, because its ends recur as lines that a curve
// can run across.
bool HasBreaks(const QelKnotVector* knots) {
  return knots && (knots->IsPeriodic() || knots->GetNumberOfArcs() > 1);
}

/// One coordinate of a p-curve on one span.
class Coordinate {
 public:
  Coordinate(const QelPCurve& curve, const CurveSpan& span, int index)
      : _Curve(CurveEvaluator::InParameterPlane(curve)), _Span(span), _Index(index) {}

  double operator()(double t, double& slope) const {
    const CurveJet jet = _Curve.Eval(_Span, t, 1);
    slope = jet.d1[_Index];
    return jet.point[_Index];
  }
  double Value(double t) const { return _Curve.Eval(_Span, t, 0).point[_Index]; }
  double Slope(double t) const { return _Curve.Derivative(_Span, t)[_Index]; }

  /// The ends of the span and the places between them where the coordinate turns back.
  std::vector<double> MonotoneBounds() const {
    std::vector<double> bounds = {_Span.low};
    double before = _Span.low;
    double slopeBefore = Slope(before);
    for (int i = 1; i <= kTurningSteps; ++i) {
      const double t = AtRatio(_Span.low, _Span.high, static_cast<double>(i) / kTurningSteps);
      const double slope = Slope(t);
      // The bracket keeps its start at the last sample with a slope other than zero, so slopes of
      // 2, 0, -1 still enclose one turn over two steps.
      if (slope == 0) continue;
      if (slope * slopeBefore < 0) {
        const auto function = [this](double x) { return Slope(x); };
        bounds.push_back(FindBracketedRoot(function, before, t, slopeBefore, slope,
                                           kSameCrossing * _Span.Width())
                             .x);
      }
      before = t;
      slopeBefore = slope;
    }
    bounds.push_back(_Span.high);
    return bounds;
  }

 private:
  CurveEvaluator _Curve;
  CurveSpan _Span;
  int _Index;
};

void AppendCrossings(const Coordinate& coordinate, const QelKnotVector& knots,
                     std::vector<double>& crossings) {
  const std::vector<double> bounds = coordinate.MonotoneBounds();
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const double from = coordinate.Value(bounds[i]);
    const double to = coordinate.Value(bounds[i + 1]);
    // The end offsets differ in sign for a knot between the end values, as the bracketed solver
    // needs. Values from 2 to 6 with a knot at 3 give offsets -1 and 3 and a guess at a quarter of
    // the stretch.
    for (const double knot : KnotsInside(&knots, {std::min(from, to), std::max(from, to)})) {
      const auto offset = [&](double t, double& slope) { return coordinate(t, slope) - knot; };
      const double guess = AtRatio(bounds[i], bounds[i + 1], (knot - from) / (to - from));
      crossings.push_back(
          FindBracketedRootByNewton(offset, bounds[i], bounds[i + 1], from - knot, to - knot, guess)
              .x);
    }
  }
}

}  // namespace

bool SupportHasBreaks(const QelPCurve& curve) {
  const QelSurface* support = curve.GetSupport();
  return support && (HasBreaks(support->GetKnotVectorU()) || HasBreaks(support->GetKnotVectorV()));
}

std::vector<double> SupportCrossings(const QelPCurve& curve, const CurveSpan& span) {
  const QelKnotVector* knots[] = {curve.GetSupport()->GetKnotVectorU(),
                                  curve.GetSupport()->GetKnotVectorV()};
  std::vector<double> all;
  for (int index = 0; index < 2; ++index) {
    if (HasBreaks(knots[index])) AppendCrossings({curve, span, index}, *knots[index], all);
  }
  // The u crossings come before the v crossings, and a falling stretch meets its knots in reverse.
  std::sort(all.begin(), all.end());

  const double gap = kSameCrossing * span.Width();
  std::vector<double> distinct;
  for (const double t : all) {
    // Starting from span.low drops crossings at the start by the test that merges neighbours. A
    // curve through a corner of two knot lines is found in u and in v but gives one value.
    const double before = distinct.empty() ? span.low : distinct.back();
    if (t > before + gap && t < span.high - gap) distinct.push_back(t);
  }
  return distinct;
}

}  // namespace galvorn::analysis
