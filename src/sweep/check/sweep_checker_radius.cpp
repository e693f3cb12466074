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
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

namespace {

/// Samples a span in each direction: the deviation of a good result swings once or twice a span.
constexpr int kSamplesPerSpan = 16;
/// A direction of a surface without knots is cut in that many spans.
constexpr int kSpansWithoutKnots = 8;
/// A direction is never sampled more finely than this, whatever its spans.
constexpr int kMostSamples = 400;
/// The worst samples, each climbed to the maximum of its neighbourhood.
constexpr int kClimbs = 10;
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

/// The number of samples along one direction of a surface.
int SampleCount(const QelKnotVector* knots) {
  const int spans = knots != nullptr ? knots->GetNumberOfArcs() : kSpansWithoutKnots;
  return std::clamp(kSamplesPerSpan * std::max(spans, 1) + 1, 2, kMostSamples);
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
    _Nearest.SetPoint(_Surfaces[surface]->EvalPoint(QelSurParam(u, v)));
    _Nearest.Run();
    sample.onGuide = _Nearest.GetCCvParam();
    sample.deviation = std::fabs(_Nearest.GetDistance() - _Radius.RadiusAt(sample.onGuide));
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

  void Offer(const RadiusSample& sample, double uStep, double vStep) {
    if (static_cast<int>(entries.size()) == kClimbs &&
        sample.deviation <= entries.back().sample.deviation)
      return;
    if (static_cast<int>(entries.size()) == kClimbs) entries.pop_back();
    const auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
      return entry.sample.deviation < sample.deviation;
    });
    entries.insert(at, {sample, uStep, vStep});
  }
};

}  // namespace

int QelFrFSweepChecker::ComputeRadiusDevForOneGuide(int g) {
  QelFrFCompositeCurve* guide = _Guides ? _Guides[g] : nullptr;
  if (!_Factory || !guide || _Surfaces.empty()) {
    QelVyrnull();
    return 0;
  }
  RadiusMeasure measure(_Factory, guide, *_GuideRadii[g], _Surfaces);
  WorstSamples worst;
  for (int k = 0; k < static_cast<int>(_Surfaces.size()); ++k) {
    const QelSurface* surface = _Surfaces[k];
    if (!surface) {
      QelVyrnull();
      return 0;
    }
    const QelSurLimits& limits = surface->GetLimits();
    const QelSurface* basic = surface->GetBasicSurface();
    const int nu = SampleCount(basic ? basic->GetKnotVectorU() : nullptr);
    const int nv = SampleCount(basic ? basic->GetKnotVectorV() : nullptr);
    const double uStep = (limits.GetUHigh() - limits.GetULow()) / (nu - 1);
    const double vStep = (limits.GetVHigh() - limits.GetVLow()) / (nv - 1);
    // The first and last rows are the end sections.
    for (int i = 0; i < nu; ++i) {
      const double u = i == nu - 1 ? limits.GetUHigh() : limits.GetULow() + i * uStep;
      for (int j = 0; j < nv; ++j) {
        const double v = j == nv - 1 ? limits.GetVHigh() : limits.GetVLow() + j * vStep;
        worst.Offer(measure.At(k, u, v), uStep, vStep);
      }
    }
  }
  RadiusSample best;
  for (const WorstSamples::Entry& entry : worst.entries) {
    const RadiusSample climbed =
        std::isinf(entry.sample.deviation)
            ? entry.sample
            : measure.Climb(entry.sample, entry.uStep / 2, entry.vStep / 2);
    if (climbed.deviation > best.deviation) best = climbed;
  }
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
