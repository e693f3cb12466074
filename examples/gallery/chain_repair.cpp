#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

// Joints with gaps and angles below these are closed and made tangent, moving no point by more
// than the deformation. What is left must be below the resolution and a hundredth of a degree.
constexpr double kGapThreshold = 1.5;
constexpr double kAngleThreshold = 10;  // degrees
constexpr double kMaxDeformation = 2;
constexpr double kResolution = 1e-3;
constexpr double kAngleLeft = 0.01;  // degrees

/// Five pieces of a wave, each a cubic through nine of its points, moved apart by up to a unit; the
/// natural ends of the cubics turn the joints by a few degrees.
QelListPtrQelCurve BrokenChain(const QelGeoFactory& factory) {
  const auto wave = [](double x) { return QelMathPoint(x, 8 * std::sin(x / 9), 0); };
  const double breaks[] = {0, 17, 31, 52, 66, 90};
  const QelMathVector shifts[] = {
      {0, 0, 0}, {0.4, 0.6, 0}, {-0.2, -0.4, 0}, {0.4, 0.4, 0}, {0.2, -0.6, 0}};
  QelListPtrQelCurve curves;
  for (int k = 0; k < 5; ++k) {
    QelMathSetOfPointsND points(3);
    for (int i = 0; i <= 8; ++i)
      points.AddPoint(wave(std::lerp(breaks[k], breaks[k + 1], i / 8.0)) + shifts[k]);
    curves.Append(factory.CreateInterpolatingCurve(points));
  }
  return curves;
}

std::vector<QelMathPoint> Drawn(const QelCurve& curve, const QelCrvLimits& limits) {
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= 100; ++i) points.push_back(curve.EvalPoint(QelCrvParam(i / 100.0, limits)));
  return points;
}

/// The point and unit tangent of a curve at one end of its limits, along its orientation.
struct End {
  QelMathPoint point;
  QelMathVector tangent;
};
End EndOf(const QelCurve& curve, const QelCrvLimits& limits, int orientation, bool atEnd) {
  const bool high = (orientation >= 0) == atEnd;
  const QelCrvParam param = high ? limits.GetHigh() : limits.GetLow();
  const QelMathVector tangent = curve.EvalFirstDeriv(param) * (orientation >= 0 ? 1.0 : -1.0);
  return {curve.EvalPoint(param), tangent * (1 / tangent.Norm())};
}

}  // namespace

Panel RepairAChain() {
  Panel panel;
  panel.title = "A chain with gaps and kinks repaired";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  const QelListPtrQelCurve chain = BrokenChain(*factory);
  std::vector<QelMathPoint> input;
  for (const QelCurve* curve : chain) {
    const std::vector<QelMathPoint> drawn = Drawn(*curve, curve->GetLimits());
    input.insert(input.end(), drawn.begin(), drawn.end());
  }
  panel.lines.push_back(input);

  const std::unique_ptr<QelCurvesImprovement> improvement(
      QelPrivCreateCurvesImprovement(newest, factory.get(), &chain, nullptr, nullptr));
  improvement->SetG0Threshold(kGapThreshold);
  improvement->SetG1Threshold(kAngleThreshold);
  improvement->SetMaxDeformation(kMaxDeformation);
  const int status = improvement->Run();
  QelListPtrQelCurve result;
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations, curveIndexes, sharedIndexes;
  improvement->GetResult(result, limits, orientations, curveIndexes, sharedIndexes);

  // Measured on the result itself: the largest gap and angle at its joints, and how far it went
  // from the input (the distance from its points to the drawn input chain).
  double gap = 0, angle = 0, moved = 0;
  for (int i = 1; i <= result.Size(); ++i) {
    const std::vector<QelMathPoint> drawn = Drawn(*result[i], *limits[i]);
    panel.lines.push_back(drawn);
    for (const QelMathPoint& point : drawn)
      moved = std::max(moved, DistanceToPolyline(point, input));
    if (i == result.Size()) break;
    const End end = EndOf(*result[i], *limits[i], orientations[i], true);
    const End start = EndOf(*result[i + 1], *limits[i + 1], orientations[i + 1], false);
    gap = std::max(gap, (end.point - start.point).Norm());
    angle = std::max(angle, std::asin(std::min(1.0, end.tangent.Cross(start.tangent).Norm())) *
                                180 / 3.141592653589793);
    panel.dots.push_back(end.point);
  }
  for (QelCrvLimits* l : limits) delete l;

  double inputGap = 0, inputAngle = 0, unused = 0;
  improvement->GetInputContinuityErrors(inputGap, inputAngle, unused);
  panel.asked = "repair a chain's gaps and kinks";
  panel.size = status == 0 ? std::to_string(result.Size()) + " curves" : "failed";
  // The gap left against the resolution; the angle and the deformation must be within theirs.
  const bool within = status == 0 && angle <= kAngleLeft && moved <= kMaxDeformation;
  panel.deviation = within ? gap : 1;
  panel.tolerance = kResolution;
  char caption[200];
  std::snprintf(caption, sizeof caption,
                "input: gaps up to %.2f, kinks up to %.1f deg; result: gaps %.1e, kinks %.2f deg, "
                "moved %.2f at most",
                inputGap, inputAngle, gap, angle, moved);
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
