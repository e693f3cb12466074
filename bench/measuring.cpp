#include "check.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

constexpr int kPointCount = 1000;

void CurveLength(benchmark::State& state) {
  const auto factory = OpenFactory();
  const QelCurve* wave = Wave(*factory, 100);
  double length = 0;
  for (auto _ : state) {
    length = QelMassProperties1D(NewestConfiguration(), wave).GetLength();
    benchmark::DoNotOptimize(length);
  }
  CheckSum(state, length, 1226.172501);
  Require(state, factory->GetNumberOfObjects() == 1, "objects were left in the factory");
}
BENCHMARK(CurveLength)->Name("curve_length")->Unit(benchmark::kMillisecond);

/// Times one operator that is made, moved over all the points and deleted.
template <class Target>
void SumDistances(benchmark::State& state, const QelGeoFactory& factory, const Target* target,
                  QelMathPoint (*pointOf)(int), double expected) {
  std::vector<QelMathPoint> points;
  for (int k = 0; k < kPointCount; ++k) points.push_back(pointOf(k));
  double sum = 0;
  for (auto _ : state) {
    auto* distance =
        QelCreateDistanceMin(&factory, NewestConfiguration(), points[0], target, QelSkillAdvanced);
    sum = 0;
    for (const QelMathPoint& point : points) {
      distance->SetPoint(point);
      distance->Run();
      sum += distance->GetDistance();
    }
    delete distance;
  }
  CheckSum(state, sum, expected);
  Require(state, factory.GetNumberOfObjects() == 1, "objects were left in the factory");
}

void NearestOnCurve(benchmark::State& state) {
  const auto factory = OpenFactory();
  const auto pointOf = [](int k) { return QelMathPoint(20 + 950 * A(k), 60 * B(k) - 30, 5); };
  SumDistances(state, *factory, Wave(*factory, 100), pointOf, 19242.428495);
}
BENCHMARK(NearestOnCurve)->Name("nearest_on_curve")->Unit(benchmark::kMillisecond);

void NearestOnSurface(benchmark::State& state) {
  const auto factory = OpenFactory();
  const auto pointOf = [](int k) { return QelMathPoint(20 + 250 * A(k), 20 + 250 * B(k), 12); };
  SumDistances(state, *factory, Terrain(*factory, 30), pointOf, 11671.430967);
}
BENCHMARK(NearestOnSurface)->Name("nearest_on_surface")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
