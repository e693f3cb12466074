/*
 * Benchmarks sweeping a circle of constant radius along a wave-shaped spine and checks how far the
 * resulting surfaces stray from a true tube. Each iteration builds a law and an operator, runs the
 * operator, gathers its surfaces and disposes of both. The surfaces are not removed one by one,
 * yet the final object count must match the one before the loop, so they are measured while the
 * operator is still alive.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// The largest | distance to the spine - 2 | over 50 (n - 3) points along (u, the spine's way) by
/// 40 around (v) on every surface.
double Deviation(const QelGeoFactory* factory, const QelCurve* spine, int n,
                 const std::vector<QelSurface*>& surfaces) {
  double deviation = 0;
  // The wave has n - 3 arcs, so this gives 50 samples per arc: for n = 20, 850 by 40, or 34,000
  // points per surface. n must be above 3. Dividing by one less than the count puts the last
  // samples on the limits.
  const int along = 50 * (n - 3), around = 40;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i < along; ++i) {
      for (int j = 0; j < around; ++j) {
        const QelMathPoint point = surface->EvalPoint(
            QelSurParam(u0 + (u1 - u0) * i / (along - 1), v0 + (v1 - v0) * j / (around - 1)));
        const std::unique_ptr<QelDistanceMinPtCrv> distance(
            QelCreateDistanceMin(factory, nullptr, point, spine));
        // The absolute value counts a surface that dips inside the tube as well as one that bulges
        // out.
        deviation = std::max(deviation, std::fabs(distance->GetDistance() - 2));
      }
    }
  }
  return deviation;
}

/// A tube of radius 2 about `wave(n)` within 0.001: the circle profile centred on the spine.
void SweepPipe(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  QelCurve* wave = Wave(*factory, n);
  QelChainRef spine = QelChainRef::Adopt(CreateCompositeCurve(wave));
  spine->SetSoftwareConfiguration(NewestConfiguration());
  const int before = factory->GetNumberOfObjects();
  double deviation = 0;
  int poles = 0;
  int count = 0;
  bool measured = false;
  for (auto _ : state) {
    QelLaw* radius = factory->CreateConstantLaw(0, 1, 2);
    std::unique_ptr<QelCanonicProfileSweep> pipe(
        CreateCanonicProfileSweep(factory.get(), spine.Get(), 2, nullptr, 0, QelSkillAdvanced));
    pipe->SetSoftwareConfiguration(NewestConfiguration());
    pipe->SetCenterCurve(spine.Get());
    pipe->SetFirstValueLaw(radius);
    pipe->SetResultTolerance(1e-3);
    pipe->Run();
    std::vector<QelSurface*> surfaces;
    pipe->BeginningExtrudedSweep();
    while (pipe->NextExtrudedSweep()) {
      for (int i = 0; i < pipe->GetNumberOfExtrudedSurfaces(); ++i) {
        surfaces.push_back(pipe->GetExtrudedSurfaces()[i]->GetSweepSurface(1));
      }
    }
    if (!measured) {
      // Once, with the timing paused: the result is the same at every iteration.
      state.PauseTiming();
      count = static_cast<int>(surfaces.size());
      deviation = Deviation(factory.get(), wave, n, surfaces);
      for (const QelSurface* surface : surfaces) {
        const auto* sweep = dynamic_cast<const QelSweepSurface*>(surface);
        // Surfaces of another type add no poles but still count in the deviation and in the number
        // of surfaces.
        if (sweep == nullptr) continue;
        poles += sweep->GetNurbsSurface()->GetNumberOfControlPointsU() *
                 sweep->GetNurbsSurface()->GetNumberOfControlPointsV();
      }
      // Without this flag the poles would be added again at every iteration.
      measured = true;
      state.ResumeTiming();
    }
    // The operator was given the law, so it goes first; the law is then removed, or each iteration
    // would leave one more object in the factory.
    pipe.reset();
    factory->Remove(radius);
  }
  Require(state, count > 0, "no surface");
  CheckAtMost(state, "deviation", deviation, 1e-3);
  state.counters["poles"] = poles;
  state.counters["surfaces"] = count;
  Require(state, factory->GetNumberOfObjects() == before, "objects were left in the factory");
}
BENCHMARK(SweepPipe)->Name("sweep_pipe")->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
