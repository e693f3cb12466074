/*
 * Interpolates a wave through 13 samples, builds four curves parallel to it and checks their
 * offsets in two ways. The plane of the wave is also the plane in which the parallels are taken.
 * Points of each result are measured against a fine polyline of the wave, which gives the panel's
 * deviation. The library's curve to curve minimum gives a second figure that goes only into the
 * caption.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/construction/parallel_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

// The sign picks the side of the wave, so distances are compared with the absolute value. The
// panel's size and caption spell these offsets out and have to change with them.
constexpr double kOffsets[] = {-3, -1.5, 1.5, 3};

std::vector<QelMathPoint> Drawn(const QelCurve& curve, int count = 300) {
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= count; ++i)
    points.push_back(curve.EvalPoint(QelCrvParam(double(i) / count, curve.GetLimits())));
  return points;
}

}  // namespace

Panel ParallelsOfAWave() {
  Panel panel;
  panel.title = "Parallels of a wave, and their distance to it";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelPlane* plane = factory->CreatePlane(QelMathPlane(QelMathPoint(), QelMathI, QelMathJ));

  QelMathSetOfPointsND samples(2);
  std::vector<double> parameters;
  for (int k = 0; k <= 12; ++k) {
    const double x = 5.0 * k;
    const double point[2] = {x, 6 * std::sin(x / 8)};
    samples.AddPoint(point);
    parameters.push_back(x);
  }
  QelPNurbs* wave =
      factory->CreateInterpolatingPNurbs(samples, parameters.data(), nullptr, nullptr, 0, 1, plane);
  panel.lines.push_back(Drawn(*wave));
  // The fine polyline stands in for the wave. With 6000 steps the chords miss the curve by around
  // 1e-6, far below the tolerance of 1e-3; the 300 steps used for drawing would miss by up to
  // about 5e-4.
  const std::vector<QelMathPoint> fine = Drawn(*wave, 6000);
  const QelChainRef waveChain = QelChainRef::Adopt(CreateCompositeCurve(wave));

  double least = 1e300, greatest = 0;
  for (const double offset : kOffsets) {
    QelParallelCurve parallel(factory.get(), wave, 1, plane, 1, offset, nullptr);
    parallel.Run();
    QelCurve* result = parallel.GetResult();
    panel.lines.push_back(Drawn(*result));
    for (const QelMathPoint& point : Drawn(*result, 200))
      panel.deviation =
          std::max(panel.deviation, std::abs(DistanceToPolyline(point, fine) - std::abs(offset)));
    const QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(result));
    QelFrFDistanceMinCcvCcv distance(factory.get(), waveChain.Get(), chain.Get(), newest);
    distance.Run();
    // Dividing by the offset's size makes both offsets comparable: a least distance of 3 at offset
    // -3 gives 1, the ideal ratio.
    least = std::min(least, distance.GetMinDist() / std::abs(offset));
    greatest = std::max(greatest, distance.GetMinDist() / std::abs(offset));
  }
  char caption[160];
  std::snprintf(caption, sizeof caption,
                "offsets 1.5 and 3 on each side; least distance to the wave over the offset: "
                "%.4f to %.4f",
                least, greatest);
  panel.caption = caption;
  panel.asked = "parallels at 1.5 and 3 of a wave";
  panel.size = "4 curves";
  panel.tolerance = 1e-3;
  return panel;
}

}  // namespace galvorn::gallery
