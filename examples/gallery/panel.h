#pragma once

#include <string>
#include <vector>

#include "galvorn/platform/math/point.h"

namespace galvorn::gallery {

/// One picture of the gallery: polylines and dots in model units, seen from above (x right, y up).
struct Panel {
  std::string title;
  std::string caption;                           ///< one line of figures under the picture
  std::vector<std::vector<QelMathPoint>> lines;  ///< drawn in order, the first in grey
  std::vector<QelMathPoint> dots;
};

/// Writes the panels side by side into an SVG file. Answers false when the file cannot be written.
bool WriteSvg(const std::vector<Panel>& panels, const char* path);

/// Noisy samples of a wave, smoothed into a NURBS curve within a tolerance.
Panel SmoothNoisySamples();

/// A wave on a plane, its parallel curves, and their least distances to it.
Panel ParallelsOfAWave();

}  // namespace galvorn::gallery
