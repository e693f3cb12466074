// Where the sweep checker samples the distance from a guide or profile to a border of the result:
// on every knot span of the input's own curves and of the surfaces the border runs on.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

namespace {

/// Even steps in each knot span of a border: a fit that crowds its knots round a fast turn bends
/// off the guide within a few of its spans, and each span is read however short.
constexpr int kStepsPerBorderSpan = 8;
/// Halvings of a sample step to the place where a curve of the parameters crosses a knot.
constexpr int kCrossingHalvings = 60;

/// The knot vectors of a support in u and v, either of them null; those of its basic surface
/// when the support has none of its own.
std::pair<const QelKnotVector*, const QelKnotVector*> KnotsOf(const QelSurface* support) {
  if (support == nullptr) return {nullptr, nullptr};
  if (support->GetKnotVectorU() == nullptr && support->GetKnotVectorV() == nullptr) {
    const QelSurface* basic = support->GetBasicSurface();
    if (basic != nullptr && basic != support) return KnotsOf(basic);
  }
  return {support->GetKnotVectorU(), support->GetKnotVectorV()};
}

/// Appends the parameters between `a` and `b` where one coordinate of the curve's (u, v), read by
/// `coordinate`, crosses a knot strictly between its values at a and b: by halving, since the
/// coordinate runs one way within a sample step.
template <class Coordinate>
void AppendCrossings(const QelPCurve& curve, const QelKnotVector* knots, double a, double b,
                     Coordinate coordinate, std::vector<double>& cuts) {
  if (knots == nullptr || knots->GetNumberOfKnots() < 3) return;
  const double* first = knots->GetKnots();
  const double* last = first + knots->GetNumberOfKnots();
  const QelCrvParamReference* reference = curve.GetParamReference();
  const double at = coordinate(curve.EvalSurParam(QelCrvParam(a, reference)));
  const double bt = coordinate(curve.EvalSurParam(QelCrvParam(b, reference)));
  const double low = std::min(at, bt), high = std::max(at, bt);
  for (const double* knot = std::upper_bound(first, last, low); knot != last && *knot < high;
       ++knot) {
    double from = a, to = b;
    for (int step = 0; step < kCrossingHalvings; ++step) {
      const double middle = 0.5 * (from + to);
      const double value = coordinate(curve.EvalSurParam(QelCrvParam(middle, reference)));
      ((value < *knot) == (at < *knot) ? from : to) = middle;
    }
    cuts.push_back(0.5 * (from + to));
  }
}

/// The ends of the knot spans of a border curve within its limits: its own knots, and for a curve
/// of a surface's parameters the places where it crosses a knot of its support, in order.
std::vector<double> SpanEnds(const QelCurve& curve, const QelCrvLimits& limits) {
  std::vector<double> ends;
  const std::vector<QelCrvLimits> pieces = curve.SplitAtKnots(limits);
  for (const QelCrvLimits& piece : pieces) ends.push_back(piece.GetLowValue());
  ends.push_back(pieces.back().GetHighValue());
  const auto* pcurve = dynamic_cast<const QelPCurve*>(&curve);
  const auto [knotsU, knotsV] = KnotsOf(pcurve != nullptr ? pcurve->GetSupport() : nullptr);
  if (knotsU != nullptr || knotsV != nullptr) {
    const std::vector<QelCrvParam> steps = curve.GetSampleParams(limits);
    for (std::size_t i = 1; i < steps.size(); ++i) {
      const double a = steps[i - 1].GetParam(), b = steps[i].GetParam();
      if (!(a < b)) continue;
      AppendCrossings(
          *pcurve, knotsU, a, b, [](const QelSurParam& p) { return p.GetU(); }, ends);
      AppendCrossings(
          *pcurve, knotsV, a, b, [](const QelSurParam& p) { return p.GetV(); }, ends);
    }
  }
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  return ends;
}

/// The parameters of the input's curve `k` where the points of the border's curve `k` lie nearest,
/// `kStepsPerBorderSpan` of them on each knot span of the border. A border whose nearest points
/// cannot be found leaves no sample; the input's own samples remain.
void AppendBorderSamples(const QelGeoFactory* factory,
                         const QelSoftwareConfiguration* configuration,
                         const QelFrFCompositeCurve& input, const QelFrFCompositeCurve& border,
                         int k, std::vector<double>& along) {
  const QelCurve* onInput = input.GetCurve(k);
  const QelCurve* onBorder = border.GetCurve(k);
  if (onInput == nullptr || onBorder == nullptr) return;
  const std::vector<double> ends = SpanEnds(*onBorder, border.GetCurveLimits(k));
  try {
    const std::unique_ptr<QelDistanceMinPtCrv> nearest(
        QelCreateDistanceMin(factory, configuration, QelMathPoint(), onInput, QelSkillAdvanced));
    nearest->SetLimits(input.GetCurveLimits(k));
    const QelCrvParamReference* reference = onBorder->GetParamReference();
    for (std::size_t span = 0; span + 1 < ends.size(); ++span) {
      const bool last = span + 2 == ends.size();
      for (int i = 0; i < kStepsPerBorderSpan + (last ? 1 : 0); ++i) {
        const double t = i == kStepsPerBorderSpan
                             ? ends[span + 1]
                             : ends[span] + (ends[span + 1] - ends[span]) * i / kStepsPerBorderSpan;
        nearest->SetPoint(onBorder->EvalPoint(QelCrvParam(t, reference)));
        nearest->Run();
        along.push_back(nearest->GetCrvParam().GetParam());
      }
    }
  } catch (const QelError&) {
    // A degenerate curve has no nearest points: it is read at the input's samples alone.
  }
}

}  // namespace

void QelFrFSweepChecker::SamplesOnEverySpan(const QelFrFCompositeCurve& input,
                                            const QelFrFCompositeCurve& border,
                                            const QelRawColldouble& vertexParams,
                                            const QelRawCollint& vertexCurves,
                                            QelRawColldouble& params, QelRawCollint& curves) const {
  const int count = input.GetNumberOfCurves();
  std::vector<std::vector<double>> along(static_cast<std::size_t>(std::max(count, 0)));
  // The control-point samples, already on the input's curve parameters (1-based lists).
  for (int i = 1; i <= std::min(vertexParams.Size(), vertexCurves.Size()); ++i) {
    const int k = vertexCurves[i];
    if (k >= 0 && k < count) along[k].push_back(vertexParams[i]);
  }
  for (int k = 0; k < count; ++k) {
    const QelCurve* curve = input.GetCurve(k);
    if (curve == nullptr) continue;
    for (const QelCrvParam& param : curve->GetSampleParams(input.GetCurveLimits(k)))
      along[k].push_back(param.GetParam());
    // The border checker measures curve k of the input against curve k of the border.
    if (k < border.GetNumberOfCurves())
      AppendBorderSamples(_Factory, _Configuration.GetSoftwareConfiguration(), input, border, k,
                          along[k]);
  }
  params.RemoveAll();
  curves.RemoveAll();
  for (int k = 0; k < count; ++k) {
    std::sort(along[k].begin(), along[k].end());
    along[k].erase(std::unique(along[k].begin(), along[k].end()), along[k].end());
    for (const double t : along[k]) {
      params.Append(t);
      curves.Append(k);
    }
  }
}

}  // namespace galvorn
