#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/solver/bracketed.h"

namespace galvorn {
namespace {

struct Sample {
  double t;
  double distance;
};

// The largest distance from the points that `pointAt` gives at the sample parameters of `from`
// within the limits, and at the tops of their peaks, to the nearest of the curves `to`.
template <class PointAt>
double LargestDistanceOf(const QelGeoFactory* factory,
                         const QelSoftwareConfiguration* configuration, const QelCurve& from,
                         const QelCrvLimits& limits, std::span<const QelCurve* const> to,
                         const PointAt& pointAt) {
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> measures(to.size());
  const auto distanceAt = [&](double t) {
    const QelMathPoint point = pointAt(t);
    double least = HUGE_VAL;
    for (std::size_t c = 0; c < to.size(); ++c) {
      std::unique_ptr<QelDistanceMinPtCrv>& measure = measures[c];
      if (!measure) {
        measure.reset(QelCreateDistanceMin(factory, configuration, point, to[c]));
      } else {
        measure->SetPoint(point);
      }
      measure->Run();
      least = std::min(least, measure->GetDistance());
    }
    return least;
  };

  std::vector<Sample> sampled;
  for (const QelCrvParam& param : from.GetSampleParams(limits)) {
    sampled.push_back({param.GetParam(), distanceAt(param.GetParam())});
  }

  double largest = 0;
  for (const Sample& sample : sampled) largest = std::max(largest, sample.distance);
  // Every local peak, a sample at or above both neighbours, is climbed: the highest samples may
  // all stand on one broad peak, and a narrow one beside a knot, where a fit bends most, can rise
  // ten times above its samples. A knot's two samples are both peaks on a plateau, so that the
  // steps on either side of the knot are searched.
  const int count = static_cast<int>(sampled.size());
  std::vector<int> peaks;
  for (int k = 0; k < count; ++k) {
    const bool aboveBefore = k == 0 || sampled[k].distance >= sampled[k - 1].distance;
    const bool aboveAfter = k == count - 1 || sampled[k].distance >= sampled[k + 1].distance;
    if (aboveBefore && aboveAfter && sampled[k].distance > 0) peaks.push_back(k);
  }
  for (const int k : peaks) {
    const double low = sampled[std::max(k - 1, 0)].t;
    const double high = sampled[std::min(k + 1, count - 1)].t;
    if (!(high > low)) continue;
    // Every value met is a distance the curve has, so that the top found is never above the truth.
    const QelSearchResult top = FindBracketedMinimum([&](double t) { return -distanceAt(t); }, low,
                                                     high, sampled[k].t, -sampled[k].distance);
    largest = std::max(largest, -top.value);
  }
  return largest;
}

}  // namespace

double QelLargestDistance(const QelGeoFactory* factory,
                          const QelSoftwareConfiguration* configuration, const QelCurve& from,
                          const QelCrvLimits& limits, const QelCurve& to) {
  const QelCurve* const target[] = {&to};
  return LargestDistanceOf(factory, configuration, from, limits, target,
                           [&](double t) { return from.EvalPoint(from.CreateParam(t)); });
}

double QelLargestDistance(const QelGeoFactory* factory,
                          const QelSoftwareConfiguration* configuration, const QelCurve& from,
                          const QelCrvLimits& limits, std::span<const QelCurve* const> to) {
  QelMathRequire(!to.empty(), "to", "no curve, where at least one is needed");
  return LargestDistanceOf(factory, configuration, from, limits, to,
                           [&](double t) { return from.EvalPoint(from.CreateParam(t)); });
}

double QelLargestDistanceInParameters(const QelGeoFactory* factory,
                                      const QelSoftwareConfiguration* configuration,
                                      const QelPCurve& from, const QelCrvLimits& limits,
                                      const QelPCurve& to) {
  QelMathRequire(factory != nullptr, "factory", "null, where a factory is needed");
  // A copy of `to` on the plane of x and y, whose points are its (u, v, 0).
  const QelTemporary<QelPlane> plane(factory->CreatePlane(QelMathPlane()));
  QelCloneManager clones(factory);
  clones.Add(to.GetSupport(), plane.Get());
  clones.Add(&to);
  clones.Run();
  const QelTemporary<QelPCurve> flat(clones.ReadImage(&to));
  QelMathRequire(flat.Get() != nullptr, "to",
                 "no copy of it on the plane of its parameters could be made");
  const QelCurve* const target[] = {flat.Get()};
  return LargestDistanceOf(factory, configuration, from, limits, target, [&](double t) {
    const QelSurParam uv = from.EvalSurParam(from.CreateParam(t));
    return QelMathPoint(uv.GetU(), uv.GetV(), 0.0);
  });
}

}  // namespace galvorn
