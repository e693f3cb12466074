// How far a guide lies from the result surfaces when no border of the result can be matched to it:
// the sweep left the guide, and that distance is the figure to report, not 0.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

namespace {

/// The nearest of the surfaces to a point, with one distance operator for each surface.
class NearestSurface {
 public:
  NearestSurface(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                 const std::vector<QelSurface*>& surfaces) {
    for (QelSurface* surface : surfaces) {
      _Distances.emplace_back(
          QelCreateDistanceMin(factory, configuration, QelMathPoint(), surface, QelSkillAdvanced));
      _Surfaces.push_back(surface);
    }
  }

  /// The distance to the nearest surface; `surface` and `param` say where it lies.
  double Measure(const QelMathPoint& point, QelSurface*& surface, QelSurParam& param) {
    double nearest = INFINITY;
    for (std::size_t s = 0; s < _Distances.size(); ++s) {
      _Distances[s]->SetPoint(point);
      _Distances[s]->Run();
      const double distance = _Distances[s]->GetDistance();
      if (distance < nearest) {
        nearest = distance;
        surface = _Surfaces[s];
        param = _Distances[s]->GetSurParam();
      }
    }
    return nearest;
  }

 private:
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> _Distances;
  std::vector<QelSurface*> _Surfaces;
};

/// One sample of the guide: its curve, parameter and distance.
struct GuideSample {
  int curve = 0;
  QelCrvParam param;
  double distance = 0;
};

}  // namespace

int QelFrFSweepChecker::ComputeMaxDevForOneGuideToSurfaces(int g) {
  QelFrFCompositeCurve* guide = _Guides ? _Guides[g] : nullptr;
  std::vector<QelSurface*> surfaces;
  for (QelSurface* surface : _Surfaces) {
    if (surface != nullptr && QelVyrValidObject(surface)) surfaces.push_back(surface);
  }
  if (!_Factory || !guide || surfaces.empty()) {
    QelVyrnull();
    return 0;
  }
  NearestSurface nearest(_Factory, _Configuration.GetSoftwareConfiguration(), surfaces);
  QelSurface* surface = nullptr;
  QelSurParam onSurface;

  // Every curve of the guide at its own sample parameters, which show each of its arcs.
  std::vector<std::vector<GuideSample>> samples(guide->GetNumberOfCurves());
  GuideSample worst{-1, {}, -1};
  for (int k = 0; k < guide->GetNumberOfCurves(); ++k) {
    const QelCurve* curve = guide->GetCurve(k);
    if (curve == nullptr) continue;
    for (const QelCrvParam& param : curve->GetSampleParams(guide->GetCurveLimits(k))) {
      const double distance = nearest.Measure(curve->EvalPoint(param), surface, onSurface);
      samples[k].push_back({k, param, distance});
      if (distance > worst.distance) worst = samples[k].back();
    }
  }
  if (worst.curve < 0) return 0;

  // Each local peak of a curve's samples is climbed between its neighbours.
  for (const std::vector<GuideSample>& along : samples) {
    for (std::size_t j = 0; j < along.size(); ++j) {
      const bool abovePrevious = j == 0 || along[j].distance >= along[j - 1].distance;
      const bool aboveNext = j + 1 == along.size() || along[j].distance >= along[j + 1].distance;
      if (!abovePrevious || !aboveNext || along.size() < 2) continue;
      const QelCurve* curve = guide->GetCurve(along[j].curve);
      const QelCrvParam& low = along[j == 0 ? 0 : j - 1].param;
      const QelCrvParam& high = along[std::min(j + 1, along.size() - 1)].param;
      const auto negated = [&](double t) {
        return -nearest.Measure(curve->EvalPoint(QelCrvParam(t, low.GetReference())), surface,
                                onSurface);
      };
      const QelSearchResult top = FindBracketedMinimum(
          negated, low.GetParam(), high.GetParam(), along[j].param.GetParam(), -along[j].distance);
      if (-top.value > worst.distance)
        worst = {along[j].curve, QelCrvParam(top.x, low.GetReference()), -top.value};
    }
  }

  QelCurve* curve = guide->GetCurve(worst.curve);
  nearest.Measure(curve->EvalPoint(worst.param), surface, onSurface);
  _GuideDeviations[g] = {worst.distance, 0, 0, 0, 0};
  CheckerPositionResult& record = _GuidePositions[g];
  record = {};
  record.position.points[0] = ProtectedCreatePointOnCurve(worst.param, curve);
  record.position.points[1] = _Factory->CreatePointOnSurface(onSurface, surface);
  return 1;
}

}  // namespace galvorn
