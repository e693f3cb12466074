#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/curve/scan/smoothing_operator_cx2.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr double kNoise = 0.02;      // the samples stray up to half of this from the shape
constexpr double kTolerance = 0.05;  // how far a result may pass from a sample

/// An even spread over [0, 1), the same on every run.
double Spread(int k) { return std::fmod(0.6180339887498949 * (k + 1), 1.0); }

}  // namespace

Panel ScanWithLinesAndCircles() {
  Panel panel;
  panel.title = "A scan smoothed, its line and circle recognised";
  // A straight run to the origin, a quarter of a circle of radius 20 about (0, 20), then a free
  // wave upwards. Ranks count from 1: the pieces meet at samples 21 and 51.
  std::vector<QelMathPoint> exact;
  for (int k = 0; k < 20; ++k) exact.emplace_back(-20 + k, 0, 0);
  for (int k = 0; k <= 30; ++k) {
    const double a = std::numbers::pi / 2 * k / 30;
    exact.emplace_back(20 * std::sin(a), 20 - 20 * std::cos(a), 0);
  }
  for (int k = 1; k <= 30; ++k) exact.emplace_back(20 + 3 * std::sin(k / 5.0), 20 + k, 0);
  QelMathSetOfPointsND samples(3);
  for (int k = 0; k < int(exact.size()); ++k) {
    QelMathPoint point = exact[k];
    point.SetX(point.GetX() + kNoise * (Spread(k) - 0.5));
    point.SetY(point.GetY() + kNoise * (Spread(k + 7) - 0.5));
    samples.AddPoint(point.Data());
    panel.dots.push_back(point);
  }
  panel.lines.push_back(exact);

  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  // The factory answers the general interface; the recognition of lines and circles is the
  // smoothing's own option.
  const std::unique_ptr<QelFrFSmoothingOperCx2> smoothing(
      static_cast<QelFrFSmoothingOperCx2*>(QelFrFCreateSmoothingOper(
          factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), &samples)));
  smoothing->FindCanonicalPrimitives(kTolerance, 1, 100);
  smoothing->SetTolerance(kTolerance, QelFrFTestMaxDeviation);
  smoothing->CuttingUntilReachTolerance(1);
  for (const int cut : {1, 21, 51}) smoothing->SetTopConstraint(cut, 0, nullptr, 1, nullptr, 0);
  const int status = smoothing->Run();
  QelCurve** curves = nullptr;
  const int count = status == 0 ? smoothing->GetResult(curves) : 0;

  int lines = 0, circles = 0;
  std::vector<std::vector<QelMathPoint>> drawn;
  for (int c = 0; c < count; ++c) {
    lines += dynamic_cast<QelLine*>(curves[c]) != nullptr;
    circles += dynamic_cast<QelCircle*>(curves[c]) != nullptr;
    const QelCrvLimits limits = curves[c]->GetLimits();
    drawn.emplace_back();
    for (int i = 0; i <= 1000; ++i)
      drawn.back().push_back(curves[c]->EvalPoint(QelCrvParam(i / 1000.0, limits)));
    panel.lines.push_back(drawn.back());
  }
  delete[] curves;

  // The deviation: how far each sample lies from the nearest drawn result.
  for (const QelMathPoint& sample : panel.dots) {
    double least = std::numeric_limits<double>::infinity();
    for (const std::vector<QelMathPoint>& line : drawn)
      least = std::min(least, DistanceToPolyline(sample, line));
    panel.deviation = std::max(panel.deviation, least);
  }
  // A run that fails, or misses the line or the circle, fails the gallery.
  if (count == 0 || lines < 1 || circles < 1) panel.deviation = 1;
  panel.tolerance = kTolerance;
  panel.asked = "smooth a scan within 0.05, find line, circle";
  panel.size = std::to_string(count) + " curves: " + std::to_string(lines) + " line, " +
               std::to_string(circles) + " circle";
  char caption[160];
  std::snprintf(caption, sizeof caption,
                "%d samples; %d curves, of which %d line and %d circle; farthest sample %.3f",
                samples.GetNumberOfPoints(), count, lines, circles, panel.deviation);
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
