#include "galvorn/platform/math/nearest_point.h"

#include "galvorn/platform/math/point.h"

namespace galvorn {

int QelMathNearestPointIndex(const QelMathPoint& point, const QelMathPoint* points, int count) {
  int nearest = -1;
  double least = 0;
  for (int i = 0; i < count; ++i) {
    const double squared = point.SquareDistanceTo(points[i]);
    // Strictly nearer only, so that ties keep the first point.
    if (nearest < 0 || squared < least) {
      nearest = i;
      least = squared;
    }
  }
  return nearest;
}

}  // namespace galvorn
