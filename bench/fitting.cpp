/*
 * Times the smoothing of points into a multiform and the fitting of a spine to a quarter circle,
 * and checks the deviation and the number of arcs of both. Each operation sits in a lambda that is
 * called in the timed loop and once more for the checks. The two results are owned differently:
 * the multiform does not count as an object of the factory, while the spine does, which is why the
 * final counts differ by one.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/curve/fitting/spine_fit.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// Points of (x, 5 sin(x / 5), x / 10) smoothed within 0.01 into a quintic.
void SmoothPoints(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  QelMathSetOfPointsND points(3, count);
  for (int k = 0; k < count; ++k) {
    // Runs from 0 to 30 with both ends included, so more points make the same curve denser, not
    // longer.
    const double x = 30.0 * k / (count - 1);
    const double xyz[] = {x, 5 * std::sin(x / 5), x / 10};
    points.AddPoint(xyz);
  }
  const double tolerance = 0.01;
  const int objects = factory->GetNumberOfObjects();
  const auto smooth = [&] {
    std::unique_ptr<QelLiss> smoothing(
        QelCreateLiss(factory.get(), NewestConfiguration(), &points, tolerance, QelSkillAdvanced));
    smoothing->Run();
    // The multiform passes to the caller and outlives the smoothing object, which ends with this
    // call.
    return std::unique_ptr<QelFrFNurbsMultiForm>(smoothing->GetMultiForm());
  };
  for (auto _ : state) benchmark::DoNotOptimize(smooth());

  const std::unique_ptr<QelFrFNurbsMultiForm> result = smooth();
  double largest = 0;
  std::unique_ptr<QelDistanceMinPtMultiForm> distance;
  for (int k = 0; k < count; ++k) {
    const QelMathPoint p = points.GetPoint3D(k);
    if (!distance) {
      distance.reset(QelCreateDistanceMin(factory.get(), nullptr, p, result.get()));
    } else {
      distance->SetPoint(p);
    }
    // Runs for the first point too, unlike a loop that relies on creation alone.
    distance->Run();
    largest = std::max(largest, distance->GetDistance());
  }
  // Measured from the input points to the curve, so what the curve does between them is not tested
  // here.
  CheckAtMost(state, "deviation", largest, tolerance);
  // The same limit holds for 60 and 600 points, so the arcs may not grow with the input.
  CheckAtMost(state, "arcs", result->GetKnotVector()->GetNumberOfArcs(), 14);
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
}
BENCHMARK(SmoothPoints)->Name("smooth_points")->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

/// A rational quarter circle of radius 10 made a spine by arc length within 0.001.
void FitSpine(benchmark::State& state) {
  const auto factory = OpenFactory();
  // The cosine of half the 90 degree opening, which makes this quadratic an exact circle. At the
  // middle, x is (10 + 2 * 0.7071 * 10) / (2 + 2 * 0.7071) = 7.071, as is y, and so the radius is
  // 10.
  const double w = std::sqrt(0.5);
  const std::vector<QelMathPoint> poles = {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const double weights[] = {1, w, 1};
  const QelNurbsCurve* circle =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(2, 0, 1), true, poles, weights);
  const int objects = factory->GetNumberOfObjects();
  const auto fit = [&] {
    std::unique_ptr<QelFitSpineToCurve> spine(
        CreateQelFitSpineToCurve(circle, 1e-3, 0, 7, factory.get()));
    spine->Run();
    QelNurbsCurve* result = nullptr;
    return QelTemporary<QelNurbsCurve>(spine->GetCurve(result));
  };
  // The temporary lives to the end of this statement, so no spine is carried into the next pass.
  for (auto _ : state) benchmark::DoNotOptimize(fit().Get());

  const QelTemporary<QelNurbsCurve> result = fit();
  Require(state, result.Get() != nullptr, "no spine");
  double largest = 0;
  // With arc length as parameter the last knot is the length of the curve, about 15.708 or 5 pi
  // for this quarter circle.
  const double length = result->GetKnotVector()->GetLastKnot();
  for (int i = 0; i <= 200; ++i) {
    const double s = length * i / 200;
    const QelMathPoint p = result->EvalPoint(QelCrvParam(s, result->GetParamReference()));
    // At arc length s a circle of radius 10 has turned by s / 10, so this tests the pace along the
    // curve as well as its shape.
    largest = std::max(largest,
                       (p - QelMathPoint(10 * std::cos(s / 10), 10 * std::sin(s / 10), 0)).Norm());
  }
  CheckAtMost(state, "deviation", largest, 1e-3);
  CheckAtMost(state, "arcs", result->GetKnotVector()->GetNumberOfArcs(), 1);
  // The result is still held.
  Require(state, factory->GetNumberOfObjects() == objects + 1, "objects were left in the factory");
}
BENCHMARK(FitSpine)->Name("fit_spine")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace galvorn::bench
