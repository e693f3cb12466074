/*
 * Benchmarks the smoothing of a noisy point set into curves and checks the fit. Each timed run
 * first discards the previous run's curves, so the last result outlives the loop and is measured
 * untimed: degree and poles for each curve, then the distance from every scanned point to its
 * nearest curve.
 */
#include <cmath>
#include <memory>
#include <numbers>

#include "check.h"
#include "galvorn/curve/scan/smoothing_operator.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// A noisy scan of (100 t, 20 sin 2 pi t, 10 cos 3 pi t) smoothed within 0.01 at every point.
void SmoothScan(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  QelMathSetOfPointsND points(3, count);
  // A and B lie in [0, 1), so the noise stays within 0.002 in y and in z, about 0.0028 together,
  // which leaves room inside the tolerance of 0.01. The division by count - 1 needs at least two
  // points.
  for (int k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / (count - 1);
    points.AddPoint(QelMathPoint(100 * t,
                                 20 * std::sin(2 * std::numbers::pi * t) + 0.004 * (A(k) - 0.5),
                                 10 * std::cos(3 * std::numbers::pi * t) + 0.004 * (B(k) - 0.5)));
  }
  const double tolerance = 0.01;
  const int objects = factory->GetNumberOfObjects();
  QelCurve** curves = nullptr;
  int curveCount = 0;
  const auto smooth = [&] {
    // On the first call there is nothing to remove: the count is 0 and deleting a null array does
    // nothing. The array and its curves are released here, not by the operator, which is gone when
    // the lambda returns.
    for (int k = 0; k < curveCount; ++k) factory->Remove(curves[k]);
    delete[] curves;
    std::unique_ptr<QelFrFSmoothingOper> smoothing(
        QelFrFCreateSmoothingOper(factory.get(), NewestConfiguration(), &points));
    smoothing->SetTolerance(tolerance, QelFrFTestMaxDeviation);
    smoothing->CuttingUntilReachTolerance(1);
    Require(state, smoothing->Run() == 0, "not smoothed");
    curveCount = smoothing->GetResult(curves);
  };
  for (auto _ : state) smooth();

  double largest = 0;
  int poles = 0;
  for (int c = 0; c < curveCount; ++c) {
    const auto* nurbs = QelCast<QelNurbsCurve>(curves[c]);
    Require(state, nurbs && nurbs->GetKnotVector()->GetDegree() <= 5, "not a NURBS of degree <= 5");
    if (nurbs) poles += nurbs->GetNumberOfControlPoints();
  }
  for (int k = 0; k < count; ++k) {
    // With no curves this start value stays and pushes the deviation far over the tolerance.
    double least = 1e300;
    for (int c = 0; c < curveCount; ++c) {
      std::unique_ptr<QelDistanceMinPtCrv> distance(
          QelCreateDistanceMin(factory.get(), nullptr, points.GetPoint3D(k), curves[c]));
      least = std::min(least, distance->GetDistance());
    }
    largest = std::max(largest, least);
  }
  CheckAtMost(state, "deviation", largest, tolerance);
  state.counters["poles"] = poles;
  for (int k = 0; k < curveCount; ++k) factory->Remove(curves[k]);
  delete[] curves;
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
}
BENCHMARK(SmoothScan)->Name("smooth_scan")->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
