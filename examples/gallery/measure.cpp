/*
 * Measures distances by exhaustive search: both functions go through the whole list and keep the
 * least value, starting from infinity, so an empty list answers infinity.
 */
#include <algorithm>
#include <limits>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "panel.h"

namespace galvorn::gallery {

double DistanceToPolyline(const QelMathPoint& point, const std::vector<QelMathPoint>& polyline) {
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
    const QelMathVector segment = polyline[i + 1] - polyline[i];
    const double squared = segment.SquareNorm();
    // The perpendicular foot as a fraction of the segment, clamped to its ends. On a segment from
    // x = 0 to 10, a point at x = 12 gives 1.2, clamped to 1. Coincident ends take 0, avoiding a
    // division by zero.
    const double t =
        squared > 0 ? std::clamp((point - polyline[i]).Dot(segment) / squared, 0.0, 1.0) : 0.0;
    least = std::min(least, (point - (polyline[i] + t * segment)).Norm());
  }
  // A single point forms no segment, so the loop never ran.
  if (polyline.size() == 1) least = (point - polyline[0]).Norm();
  return least;
}

double DistanceToNearestSurface(const QelGeoFactory* factory, const QelMathPoint& point,
                                const std::vector<const QelSurface*>& surfaces) {
  double least = std::numeric_limits<double>::infinity();
  for (const QelSurface* surface : surfaces) {
    const std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(factory, nullptr, point, surface));
    least = std::min(least, distance->GetDistance());
  }
  return least;
}

}  // namespace galvorn::gallery
