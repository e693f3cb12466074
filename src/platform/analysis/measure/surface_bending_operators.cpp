/*
 * Two operators that hand a surface to `MeasureBending` and turn its report into an answer:
 * whether the surface is twisted, or how far it can be offset to either side. Both share the
 * helpers that choose the resolution, the domain and the way of sampling. The constructors only
 * store the input and the level; `Run` does the work and leaves its results in the members.
 */
#include "galvorn/platform/analysis/surface_bending.h"

#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/measure/surface_bending.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

const QelTolerance& ToleranceOf(const QelSurface& surface) {
  const QelTolerance* tolerance = surface.GetTolerance();
  return tolerance ? *tolerance : QelGetDefaultTolerance();
}

// Empty limits stand for the surface's own.
UVBox DomainOf(const QelSurface& surface, const QelSurLimits& limits) {
  return BoxOf(limits.IsEmpty() ? surface.GetLimits() : limits);
}

BendingOptions OptionsAt(const QelSurface& surface, short level) {
  BendingOptions options;
  options.resolution = ToleranceOf(surface).GetResolution();
  options.samplesByShare = level >= QelVyrVersionLevel_Bending_SamplesByShare;
  return options;
}

}  // namespace

QelTwistAnalysis::QelTwistAnalysis(const QelGeoFactory* /*factory*/,
                                   const QelSoftwareConfiguration* configuration,
                                   const QelSurface* surface, const QelSurLimits& limits)
    : _Surface(RequireInput(surface, "surface")),
      _Limits(limits),
      _Level(GetVyrLevel(configuration)) {}

void QelTwistAnalysis::SetCurvatureThreshold(double threshold) {
  QelRequireAtLeast(threshold, 0, "curvature threshold", QelInputErrorClass::kMath);
  _Threshold = threshold;
}

int QelTwistAnalysis::Run() {
  BendingOptions options = OptionsAt(*_Surface, _Level);
  // No curvature exceeds an infinite threshold, so only the search for singular places is left to
  // do.
  options.measureCurvature = std::isfinite(_Threshold);
  // One curvature above the threshold settles the answer, so the curvatures reported need not be
  // the largest.
  options.stopAbove = _Threshold;
  const BendingReport report = MeasureBending(*_Surface, DomainOf(*_Surface, _Limits), options);
  _Twisted = report.singular || std::max(report.towardsNormal, report.awayFromNormal) > _Threshold;
  return 0;
}

QelMaxOffset::QelMaxOffset(const QelGeoFactory* /*factory*/,
                           const QelSoftwareConfiguration* configuration, const QelSurface* surface,
                           const QelSurLimits& limits)
    : _Surface(RequireInput(surface, "surface")),
      _Limits(limits),
      _Level(GetVyrLevel(configuration)) {}

int QelMaxOffset::Run() {
  const QelTolerance& tolerance = ToleranceOf(*_Surface);
  const BendingReport report =
      MeasureBending(*_Surface, DomainOf(*_Surface, _Limits), OptionsAt(*_Surface, _Level));
  _PositiveThreshold = _NegativeThreshold = 0;
  // A lost normal rules out both sides, and the thresholds stay 0.
  if (report.singular) {
    _PositiveFlag = _NegativeFlag = kSingular;
    return 0;
  }
  // A side bends towards its centres of curvature: the positive side by the curvatures towards
  // the normal.
  const double modelSize = tolerance.GetModelSize();
  // A radius of curvature at or beyond the model size counts as no bound, which also keeps a
  // curvature of 0 out of the division. With a model size of 1000, a curvature of 0.0005 is
  // unbounded, while 0.5 gives 2 on the positive side or -2 on the negative.
  const auto side = [&](double curvature, int& flag, double& threshold, double sign) {
    if (!(curvature * modelSize > 1)) {
      flag = kUnbounded;
      return;
    }
    flag = kFinite;
    threshold = sign / curvature;
  };
  side(report.towardsNormal, _PositiveFlag, _PositiveThreshold, 1);
  side(report.awayFromNormal, _NegativeFlag, _NegativeThreshold, -1);
  return 0;
}

}  // namespace galvorn
