// The deviation of surfaces that keep a radius about a guide they surround (a pipe about its centre
// curve): the largest |distance to the guide - radius| over the surfaces.

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

namespace {

/// Samples a span in each direction: the deviation of a good result swings once or twice a span.
constexpr int kSamplesPerSpan = 16;
/// A direction of a surface without knots is cut in that many spans.
constexpr int kSpansWithoutKnots = 8;
/// A direction is never sampled more finely than this, whatever its spans, but for the least steps
/// of each span.
constexpr int kMostRadiusSamples = 400;
/// The least steps in each span from the level that reads every span: a fit of many short spans
/// peaks in each, and one sample a span, at its knots, reads none of its peaks.
constexpr int kLeastStepsPerSpan = 6;
/// The worst local peaks of the samples, each climbed to the maximum of its neighbourhood.
constexpr int kClimbs = 10;
/// The best of the climbs whose crest is searched across the box of a grid step about them, the box
/// following the crest while its top lies higher, at most that many times.
constexpr int kCrestSearches = 3;
constexpr int kMostCrestMoves = 64;
/// The climb ends when its step is this share of the surface's range, or after that many steps.
constexpr double kFinestStep = 1e-9;
constexpr int kMostClimbSteps = 200;

/// One measure: where on the surface, its deviation and the nearest place on the guide.
struct RadiusSample {
  double deviation = -1;
  int surface = -1;
  double u = 0, v = 0;
  QelFrFCCvParam onGuide;
};

/// The places sampled along one direction of a surface, from `low` to `high`: `kSamplesPerSpan`
/// steps in each knot span inside them, fewer where that would pass `kMostRadiusSamples`, but never
/// fewer than `leastSteps`. A deviation peaks in a span of its own, however short: a grid even over
/// the whole range left a few samples in the short spans of uneven knots, and missed their peaks.
std::vector<double> SamplePlaces(const QelKnotVector* knots, double low, double high,
                                 int leastSteps) {
  std::vector<double> ends = {low};
  if (knots != nullptr)
    for (int k = 0; k < knots->GetNumberOfKnots(); ++k)
      if (knots->GetKnots()[k] > low && knots->GetKnots()[k] < high)
        ends.push_back(knots->GetKnots()[k]);
  if (ends.size() == 1)
    for (int k = 1; k < kSpansWithoutKnots; ++k)
      ends.push_back(low + (high - low) * k / kSpansWithoutKnots);
  ends.push_back(high);
  const int spans = static_cast<int>(ends.size()) - 1;
  const int steps = std::clamp((kMostRadiusSamples - 1) / spans, leastSteps, kSamplesPerSpan);
  std::vector<double> places;
  for (int span = 0; span < spans; ++span)
    for (int i = 0; i < steps; ++i)
      places.push_back(ends[span] + (ends[span + 1] - ends[span]) * i / steps);
  places.push_back(high);
  return places;
}

/// The step about place i of `places` that reaches both its neighbours.
double StepAbout(const std::vector<double>& places, std::size_t i) {
  const double before = i > 0 ? places[i] - places[i - 1] : 0;
  const double after = i + 1 < places.size() ? places[i + 1] - places[i] : 0;
  return std::max(before, after);
}

/// Measures points of the surfaces against the guide and its radius.
class RadiusMeasure {
 public:
  RadiusMeasure(QelGeoFactory* factory, QelFrFCompositeCurve* guide, QelFrFRadiusAboutGuide& radius,
                const std::vector<QelSurface*>& surfaces)
      : _Nearest(factory, guide, QelMathPoint()), _Radius(radius), _Surfaces(surfaces) {}

  RadiusSample At(int surface, double u, double v) {
    RadiusSample sample;
    sample.surface = surface;
    sample.u = u;
    sample.v = v;
    const QelMathPoint point = _Surfaces[surface]->EvalPoint(QelSurParam(u, v));
    _Nearest.SetPoint(point);
    _Nearest.Run();
    sample.onGuide = _Nearest.GetCCvParam();
    sample.deviation = _Radius.DeviationAt(point, sample.onGuide, _Nearest.GetDistance());
    // A deviation that is not a number is the worst of all: it must not pass for a small one.
    if (std::isnan(sample.deviation)) sample.deviation = INFINITY;
    return sample;
  }

  /// A pattern search from the sample, inside the surface's limits, to the largest deviation.
  RadiusSample Climb(RadiusSample best, double uStep, double vStep) {
    const QelSurLimits& limits = _Surfaces[best.surface]->GetLimits();
    const double uFinest = kFinestStep * (limits.GetUHigh() - limits.GetULow());
    const double vFinest = kFinestStep * (limits.GetVHigh() - limits.GetVLow());
    int step = 0;
    for (; step < kMostClimbSteps && (uStep > uFinest || vStep > vFinest); ++step) {
      RadiusSample next = best;
      for (const auto& [du, dv] :
           {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
        const double u = std::clamp(best.u + du * uStep, limits.GetULow(), limits.GetUHigh());
        const double v = std::clamp(best.v + dv * vStep, limits.GetVLow(), limits.GetVHigh());
        const RadiusSample tried = At(best.surface, u, v);
        if (tried.deviation > next.deviation) next = tried;
      }
      if (next.deviation > best.deviation) {
        best = next;
      } else {
        uStep /= 2;
        vStep /= 2;
      }
    }
    // A climb cut short still answers a deviation the surface has, though perhaps below its peak.
    if (step == kMostClimbSteps && (uStep > uFinest || vStep > vFinest))
      QelVyrOutput::GetOut() << " Pipe checker: climb stopped after " << kMostClimbSteps
                             << " steps at deviation " << best.deviation << '\n';
    return best;
  }

  /// The largest deviation in the box of half-widths (uHalf, vHalf) about a sample, inside the
  /// surface's limits: a search along u of the largest deviation across v. The deviation of a
  /// folded pipe rises to sharp crests that no fixed step direction follows, where a pattern search
  /// stops short of the top; a search across the crest finds its top line, and one along that line
  /// its peak, whichever way the crest runs, as long as it crosses each line of constant u once.
  RadiusSample CrestTop(const RadiusSample& from, double uHalf, double vHalf) {
    const QelSurLimits& limits = _Surfaces[from.surface]->GetLimits();
    const double uLow = std::max(limits.GetULow(), from.u - uHalf);
    const double uHigh = std::min(limits.GetUHigh(), from.u + uHalf);
    const double vLow = std::max(limits.GetVLow(), from.v - vHalf);
    const double vHigh = std::min(limits.GetVHigh(), from.v + vHalf);
    const double uFinest = kFinestStep * (limits.GetUHigh() - limits.GetULow());
    const double vFinest = kFinestStep * (limits.GetVHigh() - limits.GetVLow());
    RadiusSample best = from;
    const auto deviation = [&](double u, double v) {
      const RadiusSample tried = At(from.surface, u, v);
      if (tried.deviation > best.deviation) best = tried;
      return tried.deviation;
    };
    // The searches approach their bounds without evaluating them: the box's edges are measured too.
    const auto acrossV = [&](double u) {
      double top = std::max(deviation(u, vLow), deviation(u, vHigh));
      if (vHigh > vLow) {
        const double start = std::clamp(best.v, vLow, vHigh);
        const QelSearchResult found =
            FindBracketedMinimum([&](double v) { return -deviation(u, v); }, vLow, vHigh, start,
                                 -deviation(u, start), vFinest);
        top = std::max(top, -found.value);
      }
      return top;
    };
    acrossV(uLow);
    acrossV(uHigh);
    if (uHigh > uLow && std::isfinite(best.deviation)) {
      const double start = std::clamp(from.u, uLow, uHigh);
      FindBracketedMinimum([&](double u) { return -acrossV(u); }, uLow, uHigh, start,
                           -acrossV(start), uFinest);
    }
    return best;
  }

  const QelSurface* Surface(int k) const { return _Surfaces[k]; }

 private:
  QelFrFDistanceMinPtCcv _Nearest;
  QelFrFRadiusAboutGuide& _Radius;
  const std::vector<QelSurface*>& _Surfaces;
};

/// Keeps the `kClimbs` worst samples, each with the grid steps of its surface.
struct WorstSamples {
  struct Entry {
    RadiusSample sample;
    double uStep, vStep;
  };
  std::vector<Entry> entries;

  /// Whether a sample of that deviation would be kept.
  bool Takes(double deviation) const {
    return static_cast<int>(entries.size()) < kClimbs ||
           deviation > entries.back().sample.deviation;
  }

  void Offer(const RadiusSample& sample, double uStep, double vStep) {
    if (!Takes(sample.deviation)) return;
    if (static_cast<int>(entries.size()) == kClimbs) entries.pop_back();
    const auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
      return entry.sample.deviation < sample.deviation;
    });
    entries.insert(at, {sample, uStep, vStep});
  }
};

/// Samples a surface on a grid and offers its local peaks, each sample at least as high as its
/// neighbours: the worst samples alone crowd about one or two peaks, and a narrower, higher one
/// between the grid lines is then climbed from nowhere. Each peak keeps the steps that reach its
/// neighbours on the grid. `leastSteps` is the least steps of a knot span.
void OfferLocalPeaks(RadiusMeasure& measure, int k, int leastSteps, WorstSamples& worst) {
  const QelSurface* surface = measure.Surface(k);
  const QelSurLimits& limits = surface->GetLimits();
  const QelSurface* basic = surface->GetBasicSurface();
  // The first and last places are the end sections.
  const std::vector<double> us = SamplePlaces(basic ? basic->GetKnotVectorU() : nullptr,
                                              limits.GetULow(), limits.GetUHigh(), leastSteps);
  const std::vector<double> vs = SamplePlaces(basic ? basic->GetKnotVectorV() : nullptr,
                                              limits.GetVLow(), limits.GetVHigh(), leastSteps);
  const int nu = static_cast<int>(us.size()), nv = static_cast<int>(vs.size());
  std::vector<double> deviations(static_cast<std::size_t>(nu) * nv);
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) deviations[i * nv + j] = measure.At(k, us[i], vs[j]).deviation;
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      const double deviation = deviations[i * nv + j];
      if (!worst.Takes(deviation)) continue;
      bool peak = true;
      for (int di = -1; di <= 1 && peak; ++di)
        for (int dj = -1; dj <= 1 && peak; ++dj) {
          const int ni = i + di, nj = j + dj;
          if (ni >= 0 && ni < nu && nj >= 0 && nj < nv && deviations[ni * nv + nj] > deviation)
            peak = false;
        }
      if (peak) worst.Offer(measure.At(k, us[i], vs[j]), StepAbout(us, i), StepAbout(vs, j));
    }
  }
}

/// Searches the box about a climbed sample again about each higher top it finds, so that a crest
/// that rises on beyond the box is followed to its peak.
RadiusSample FollowCrest(RadiusMeasure& measure, RadiusSample best, double uHalf, double vHalf) {
  int move = 0;
  for (; move < kMostCrestMoves; ++move) {
    const RadiusSample top = measure.CrestTop(best, uHalf, vHalf);
    if (!(top.deviation > best.deviation)) return best;
    best = top;
  }
  QelVyrOutput::GetOut() << " Pipe checker: crest followed " << kMostCrestMoves
                         << " boxes, to deviation " << best.deviation << '\n';
  return best;
}

/// Climbs each kept peak, then searches the crest about the best climbs: the largest deviation
/// found.
RadiusSample ClimbWorstPeaks(RadiusMeasure& measure, const WorstSamples& worst) {
  struct Climbed {
    RadiusSample sample;
    double uStep, vStep;
  };
  std::vector<Climbed> climbed;
  for (const WorstSamples::Entry& entry : worst.entries) {
    // A deviation that is not a number is already the worst.
    if (std::isinf(entry.sample.deviation)) return entry.sample;
    climbed.push_back(
        {measure.Climb(entry.sample, entry.uStep / 2, entry.vStep / 2), entry.uStep, entry.vStep});
  }
  std::stable_sort(climbed.begin(), climbed.end(), [](const Climbed& a, const Climbed& b) {
    return a.sample.deviation > b.sample.deviation;
  });
  RadiusSample best;
  for (int c = 0; c < static_cast<int>(climbed.size()); ++c) {
    const Climbed& entry = climbed[c];
    const RadiusSample top = c < kCrestSearches
                                 ? FollowCrest(measure, entry.sample, entry.uStep, entry.vStep)
                                 : entry.sample;
    if (top.deviation > best.deviation) best = top;
  }
  return best;
}

}  // namespace

double QelFrFRadiusAboutGuide::DeviationAt(const QelMathPoint&, const QelFrFCCvParam& nearest,
                                           double distance) {
  return std::fabs(distance - RadiusAt(nearest));
}

int QelFrFSweepChecker::ComputeRadiusDevForOneGuide(int g) {
  QelFrFCompositeCurve* guide = _Guides ? _Guides[g] : nullptr;
  if (!_Factory || !guide || _Surfaces.empty()) {
    QelVyrnull();
    return 0;
  }
  RadiusMeasure measure(_Factory, guide, *_GuideRadii[g], _Surfaces);
  const int leastSteps =
      _Level >= QelVyrVersionLevel_SweepChecker_SamplesOnEverySpan ? kLeastStepsPerSpan : 1;
  WorstSamples worst;
  for (int k = 0; k < static_cast<int>(_Surfaces.size()); ++k) {
    if (!_Surfaces[k]) {
      QelVyrnull();
      return 0;
    }
    OfferLocalPeaks(measure, k, leastSteps, worst);
  }
  const RadiusSample best = ClimbWorstPeaks(measure, worst);
  _GuideDeviations[g] = {std::max(best.deviation, 0.0), 0, 0, 0, 0};
  CheckerPositionResult& record = _GuidePositions[g];
  record = {};
  if (best.surface >= 0) {
    QelCrvParam onCurve = best.onGuide.GetCrvParam();
    record.position.points[0] =
        ProtectedCreatePointOnCurve(onCurve, guide->GetCurve(best.onGuide.GetCurveIndex()));
    record.position.points[1] =
        _Factory->CreatePointOnSurface(QelSurParam(best.u, best.v), _Surfaces[best.surface]);
  }
  return 1;
}

}  // namespace galvorn
