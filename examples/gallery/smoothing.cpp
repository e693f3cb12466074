/*
 * Smooths a wave with repeatable noise into a curve of degree 5 and measures how far the samples
 * lie from it. The samples go to the smoothing and also into the panel as dots, and the same dots
 * are measured later against the drawn curve. The curve is read for the drawing, the size and the
 * caption before the factory removes it.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr int kSampleCount = 200;
constexpr double kNoise = 0.3;       // the samples stray up to half of this from the wave
// The noise reaches 0.15 at most, so the exact wave itself would meet this tolerance and the
// smoothing has room to leave the noise out.
constexpr double kTolerance = 0.25;  // how far the curve may pass from a sample

QelMathPoint Wave(double x) { return {x, 8 * std::sin(x / 6) + 3 * std::sin(x / 2.3), 0}; }

/// An even spread over [0, 1), the same on every run.
double Spread(int k) { return std::fmod(0.7548776662466927 * (k + 1), 1.0); }

}  // namespace

Panel SmoothNoisySamples() {
  Panel panel;
  panel.title = "Smoothing 200 noisy samples";

  QelMathSetOfPointsND samples(2);
  std::vector<QelMathPoint> exact;
  for (int k = 0; k < kSampleCount; ++k) {
    // Dividing by one less than the count puts the last sample, k = 199, exactly at x = 60.
    const double x = 60.0 * k / (kSampleCount - 1);
    QelMathPoint point = Wave(x);
    // Only y is disturbed. For k = 0 the spread is about 0.755, which lifts the sample by 0.3 *
    // 0.255, or about 0.076.
    point.SetY(point.GetY() + kNoise * (Spread(k) - 0.5));
    samples.AddPoint(point.Data());
    panel.dots.push_back(point);
    exact.push_back(Wave(x));
  }
  panel.lines.push_back(exact);

  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const std::unique_ptr<QelLiss> smoothing(
      QelCreateLiss(factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), &samples,
                    kTolerance, QelSkillAdvanced));
  smoothing->SetDegree(5);
  smoothing->Run();
  const QelNurbsCurve* curve = smoothing->GetNurbsCurve();

  const double low = curve->GetStartLimit().GetParam(), high = curve->GetEndLimit().GetParam();
  std::vector<QelMathPoint> drawn;
  // This polyline is both the picture and the yardstick for the deviation, so its step has to stay
  // fine against the tolerance.
  for (int i = 0; i <= 4000; ++i)
    drawn.push_back(curve->EvalPoint(curve->CreateParam(std::lerp(low, high, i / 4000.0))));
  panel.lines.push_back(drawn);

  panel.asked = "smooth 200 samples within 0.25";
  panel.size = std::to_string(curve->GetNumberOfControlPoints()) + " poles, degree 5";
  panel.tolerance = kTolerance;
  for (const QelMathPoint& sample : panel.dots)
    panel.deviation = std::max(panel.deviation, DistanceToPolyline(sample, drawn));

  char caption[160];
  std::snprintf(caption, sizeof caption,
                "degree 5, %d arcs, %d poles; farthest sample %.3f (tolerance %.2f)",
                curve->GetNumberOfArcs(), curve->GetNumberOfControlPoints(),
                smoothing->GetMaxDeviation(), kTolerance);
  panel.caption = caption;
  // The removal comes after the last use of the curve; the caption above still reads its arcs and
  // poles.
  factory->Remove(curve);
  return panel;
}

}  // namespace galvorn::gallery
