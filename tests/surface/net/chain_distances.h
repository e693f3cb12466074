#pragma once

// How far a chain of a net lies from other curves, measured by the platform's nearest points.

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn::net_measures {

/// The largest distance from some `points` points of `chain`, even in the parameters of each of
/// its curves, to the nearest of the single-curve chains `to`.
inline double LargestDistanceToNearest(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                                       const QelFrFCompositeCurve& chain,
                                       const std::vector<QelFrFCompositeCurve*>& to, int points) {
  const int perCurve = points / chain.GetNumberOfCurves() + 1;
  double worst = 0.0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (int s = 0; s <= perCurve; ++s) {
      const QelMathPoint point = curve->EvalPoint(QelCrvParam(s / double(perCurve), limits));
      double best = 1e300;
      for (const QelFrFCompositeCurve* other : to) {
        const std::unique_ptr<QelDistanceMinPtCrv> nearest(
            QelCreateDistanceMin(factory, config, point, other->GetCurve(0)));
        best = std::min(best, nearest->GetDistance());
      }
      worst = std::max(worst, best);
    }
  }
  return worst;
}

}  // namespace galvorn::net_measures
