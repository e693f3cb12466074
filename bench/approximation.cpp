/*
 * Times two ways of approximating one noisy curve, smoothing it and cutting it again into arcs,
 * and checks how far result and input lie apart. Both benchmarks take their input from NoisyWave,
 * count the objects in the factory, and then run the operation in the timed loop, keeping only the
 * result of the last pass. Deviation measures that result after the loop. The result is removed
 * before the objects are counted again, so the two counts must agree.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/curve.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// The wave of `Wave` with poles shaken by up to 0.02, reproducibly.
QelNurbsCurve* NoisyWave(const QelGeoFactory& factory, int poleCount) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < poleCount; ++i) {
    const QelMathPoint p = WavePoint(i);
    // An offset 0.02 * (2r - 1) is -0.02 at r = 0, zero at r = 0.5 and 0.02 at r = 1, so the limit
    // holds for each coordinate, not for the length of the shift.
    poles.emplace_back(p.GetX() + 0.02 * (2 * A(i) - 1), p.GetY() + 0.02 * (2 * B(i) - 1),
                       p.GetZ() + 0.02 * (2 * A(i + 7) - 1));
  }
  return factory.CreateNurbsCurve(UniformCubicKnots(poleCount), false, poles);
}

/// The largest distance from 20 points of each arc of the input to the result.
double Deviation(const QelGeoFactory* factory, const QelCurve& input, const QelCurve& result) {
  const QelCrvLimits limits = input.GetLimits();
  // These are steps, not points: 10 arcs give 200 steps and 201 points, both ends included. They
  // are even over the whole limits, so 20 per arc is an average when the arcs differ in length.
  const int count = 20 * input.GetNumberOfArcs();
  std::unique_ptr<QelDistanceMinPtCrv> distance;
  double largest = 0;
  for (int i = 0; i <= count; ++i) {
    const QelMathPoint p = input.EvalPoint(QelCrvParam(static_cast<double>(i) / count, limits));
    // The first point goes in at creation and its distance is read without a call to Run. Each
    // later point replaces it through SetPoint and needs Run before the distance is read.
    if (!distance) {
      distance.reset(QelCreateDistanceMin(factory, nullptr, p, &result));
    } else {
      distance->SetPoint(p);
      distance->Run();
    }
    largest = std::max(largest, distance->GetDistance());
  }
  return largest;
}

/// A noisy cubic of n poles smoothed within 0.05, its segmentation kept.
void SmoothCurve(benchmark::State& state) {
  const auto factory = OpenFactory();
  const QelNurbsCurve* const input = NoisyWave(*factory, static_cast<int>(state.range(0)));
  const double tolerance = 0.05;
  // Counted once the input exists, so the input may stay and only what the loop adds has to go.
  const int objects = factory->GetNumberOfObjects();
  QelCurve* result = nullptr;
  for (auto _ : state) {
    std::unique_ptr<QelSmoothCurve> smoothing(QelCreateSmoothCurve(
        factory.get(), input, input->GetLimits(), 3, tolerance, NewestConfiguration()));
    smoothing->SetKeepInputSegmentation(1);
    Require(state, smoothing->Run() == 0, "not smoothed");
    // Drops the result of the previous pass within the timing; the first pass has none.
    if (result) factory->Remove(result);
    result = smoothing->GetResult();
  }
  // Allows 5 percent over the tolerance, 0.0525 for 0.05.
  CheckAtMost(state, "deviation", Deviation(factory.get(), *input, *result), 1.05 * tolerance);
  factory->Remove(result);
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
}
BENCHMARK(SmoothCurve)->Name("smooth_curve")->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);

/// The same wave cut again into as few arcs as a deviation of 0.05 allows.
void SegmentCurve(benchmark::State& state) {
  const auto factory = OpenFactory();
  QelNurbsCurve* const input = NoisyWave(*factory, static_cast<int>(state.range(0)));
  double tolerance = 0.05;
  const int objects = factory->GetNumberOfObjects();
  QelCurve* result = nullptr;
  int arcs = 0;
  for (auto _ : state) {
    if (result) factory->Remove(result);  // the curves of a segmentation stay for the caller
    QelSegmentation* segmentation = QelCreateSegmentation(factory.get(), NewestConfiguration(),
                                                          input, tolerance, QelSkillBasic);
    // The curve and the arc count are fetched before the segmentation is removed.
    result = segmentation->GetCurves()[0];
    arcs = segmentation->GetNumberOfArcs();
    Remove(segmentation);
  }
  // Here the points are taken on the result and measured to the input, the reverse of SmoothCurve,
  // so the sampling follows the arcs of the result.
  CheckAtMost(state, "deviation", Deviation(factory.get(), *result, *input), tolerance);
  // The limit is the pole count of the input, 40 or 200.
  CheckAtMost(state, "arcs", arcs, state.range(0));
  factory->Remove(result);
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
}
BENCHMARK(SegmentCurve)->Name("segment_curve")->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
