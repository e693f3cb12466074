#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn {
namespace {

/// Golden-section steps: the bracket shrinks to 0.618^40, some 4e-9 of a sample step.
constexpr int kGoldenSteps = 40;
/// Peaks searched: the highest samples, each on the steps on either side of it.
constexpr int kPeaks = 3;

struct Sample {
  double t;
  double distance;
};

}  // namespace

double QelLargestDistance(const QelGeoFactory* factory,
                          const QelSoftwareConfiguration* configuration, const QelCurve& from,
                          const QelCrvLimits& limits, const QelCurve& to) {
  std::unique_ptr<QelDistanceMinPtCrv> measure;
  const auto distanceAt = [&](double t) {
    const QelMathPoint point = from.EvalPoint(from.CreateParam(t));
    if (!measure) {
      measure.reset(QelCreateDistanceMin(factory, configuration, point, &to));
    } else {
      measure->SetPoint(point);
    }
    measure->Run();
    return measure->GetDistance();
  };

  std::vector<Sample> sampled;
  for (const QelCrvParam& param : from.GetSampleParams(limits)) {
    sampled.push_back({param.GetParam(), distanceAt(param.GetParam())});
  }

  double largest = 0;
  for (const Sample& sample : sampled) largest = std::max(largest, sample.distance);
  // The highest samples, by rank in `sampled`; equal ones keep their order.
  std::vector<int> ranks(sampled.size());
  for (int k = 0; k < static_cast<int>(ranks.size()); ++k) ranks[k] = k;
  std::stable_sort(ranks.begin(), ranks.end(),
                   [&](int a, int b) { return sampled[a].distance > sampled[b].distance; });
  const double golden = (std::sqrt(5.0) - 1) / 2;
  for (int p = 0; p < kPeaks && p < static_cast<int>(ranks.size()); ++p) {
    const int k = ranks[p];
    double a = sampled[std::max(k - 1, 0)].t;
    double b = sampled[std::min(k + 1, static_cast<int>(sampled.size()) - 1)].t;
    if (!(b > a)) continue;
    double c = b - golden * (b - a), d = a + golden * (b - a);
    double fc = distanceAt(c), fd = distanceAt(d);
    for (int step = 0; step < kGoldenSteps; ++step) {
      if (fc > fd) {
        b = d, d = c, fd = fc;
        c = b - golden * (b - a);
        fc = distanceAt(c);
      } else {
        a = c, c = d, fc = fd;
        d = a + golden * (b - a);
        fd = distanceAt(d);
      }
    }
    largest = std::max({largest, fc, fd});
  }
  return largest;
}

}  // namespace galvorn
