#include "check.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/points.h"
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

/// The same work with a new operator for each point: made, run, read and deleted. The search
/// structure of the target is built once, by the first, and kept with the target.
template <class Target>
void SumFreshDistances(benchmark::State& state, const QelGeoFactory& factory, const Target* target,
                       QelMathPoint (*pointOf)(int), double expected) {
  std::vector<QelMathPoint> points;
  for (int k = 0; k < kPointCount; ++k) points.push_back(pointOf(k));
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (const QelMathPoint& point : points) {
      auto* distance = QelCreateDistanceMin(&factory, NewestConfiguration(), point, target);
      sum += distance->GetDistance();
      delete distance;
    }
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

/// A helix of radius 10 and 255,500 turns on a height of 5.73, its turns 2.2e-5 apart, which a
/// fit drew from a fuzzed record: on the helix's tree, whose pieces each held some 15 turns, a
/// search took 36 ms. The sum is that of |10 - rho| over the points, to the pitch.
void NearestOnCrowdedHelix(benchmark::State& state) {
  const auto factory = OpenFactory();
  QelHelixDefinition definition;
  definition.radiusFactor = 10;
  definition.heightFactor = 0.187595;
  definition.angleFactor = 52565.8;
  const QelHelix* helix = factory->CreateHelix(definition, 0, 30.5422);
  const auto pointOf = [](int k) {
    return QelMathPoint(40 * A(k) - 20, 40 * B(k) - 20, 0.5 + 4.7 * A(k + 7));
  };
  SumDistances(state, *factory, helix, pointOf, 6608.455423);
}
BENCHMARK(NearestOnCrowdedHelix)->Name("nearest_on_crowded_helix")->Unit(benchmark::kMillisecond);

void NearestOnSurface(benchmark::State& state) {
  const auto factory = OpenFactory();
  const auto pointOf = [](int k) { return QelMathPoint(20 + 250 * A(k), 20 + 250 * B(k), 12); };
  SumDistances(state, *factory, Terrain(*factory, 30), pointOf, 11671.430967);
}
BENCHMARK(NearestOnSurface)->Name("nearest_on_surface")->Unit(benchmark::kMillisecond);

void NearestOnCurveFresh(benchmark::State& state) {
  const auto factory = OpenFactory();
  const auto pointOf = [](int k) { return QelMathPoint(20 + 950 * A(k), 60 * B(k) - 30, 5); };
  SumFreshDistances(state, *factory, Wave(*factory, 100), pointOf, 19242.428495);
}
BENCHMARK(NearestOnCurveFresh)->Name("nearest_on_curve_fresh")->Unit(benchmark::kMillisecond);

void NearestOnSurfaceFresh(benchmark::State& state) {
  const auto factory = OpenFactory();
  const auto pointOf = [](int k) { return QelMathPoint(20 + 250 * A(k), 20 + 250 * B(k), 12); };
  SumFreshDistances(state, *factory, Terrain(*factory, 30), pointOf, 11671.430967);
}
BENCHMARK(NearestOnSurfaceFresh)->Name("nearest_on_surface_fresh")->Unit(benchmark::kMillisecond);

/// One operator on one line, which is moved from point to point: the operator reads it again at
/// each run.
void PierceSurface(benchmark::State& state) {
  constexpr int kLineCount = 100;
  const auto factory = OpenFactory();
  const QelSurface* terrain = Terrain(*factory, 30);
  const QelMathDirection direction(QelMathVector(0.1, 0.2, 1));
  std::vector<QelMathPoint> origins;
  for (int k = 0; k < kLineCount; ++k) origins.emplace_back(20 + 250 * A(k), 20 + 250 * B(k), 0);
  QelLine* line = factory->CreateLine(origins[0], direction);
  double sum = 0;
  int count = 0;
  for (auto _ : state) {
    auto* intersection = QelCreateIntersection(factory.get(), NewestConfiguration(), line, terrain,
                                               QelSkillAdvanced);
    sum = 0;
    count = 0;
    for (const QelMathPoint& origin : origins) {
      line->Set(origin, direction);
      intersection->Run();
      intersection->BeginPoints();
      while (intersection->NextPoint()) {
        QelCartesianPoint* point = intersection->GetCartesianPoint();
        sum += point->GetMathPoint().GetZ();
        factory->Remove(point);
        ++count;
      }
    }
    delete intersection;
  }
  CheckSum(state, sum, 0.43077811, 1e-6);
  state.counters["points"] = count;
  factory->Remove(line);
  Require(state, factory->GetNumberOfObjects() == 1, "objects were left in the factory");
}
BENCHMARK(PierceSurface)->Name("pierce_surface")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
