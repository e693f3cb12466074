/*
 * Projects model points onto the drawing plane with an oblique view, and samples a surface into
 * polylines through that same view, appending them to a panel's lines.
 */
#include <cmath>

#include "galvorn/platform/geometry/surface.h"
#include "panel.h"

namespace galvorn::gallery {

QelMathPoint SeenFromFront(const QelMathPoint& p) {
  return {p.GetX() + 0.45 * p.GetY(), p.GetZ() + 0.3 * p.GetY(), 0};
}

void DrawFrontIsoLines(const QelSurface& surface, int count, Panel& panel) {
  const QelSurLimits& limits = surface.GetLimits();
  for (int direction = 0; direction < 2; ++direction) {
    for (int i = 0; i <= count; ++i) {
      panel.lines.emplace_back();
      for (int j = 0; j <= 40; ++j) {
        const double a = double(i) / count, b = j / 40.0;
        // Direction 0 holds v at a and runs along u; direction 1 swaps them. Since a divides by
        // count, count must be at least 1.
        const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), direction ? a : b);
        const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), direction ? b : a);
        panel.lines.back().push_back(SeenFromFront(surface.EvalPoint(surface.CreateParam(u, v))));
      }
    }
  }
}

}  // namespace galvorn::gallery
