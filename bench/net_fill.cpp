#include <algorithm>
#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "inputs.h"

// Growth of the net fill: a net of n guides by n + 1 profiles has about n² crossings, and the time
// is judged against their count.

namespace galvorn::bench {
namespace {

/// The iso curves of `terrain(8)`, each as a NURBS chain: guides at u = (k + 0.5) / n, along v,
/// and profiles at v = k / n, along u.
struct TerrainNet {
  std::vector<QelChainRef> guides, profiles;
  std::vector<QelFrFCompositeCurve*> guidePointers, profilePointers;

  TerrainNet(const QelGeoFactory& factory, const QelSurface& terrain, int n) {
    for (int k = 0; k < n; ++k) {
      guides.push_back(QelChainRef::Adopt(CreateCompositeCurve(terrain.CreateIsoCurve(
          QelIsoParameterU, terrain.CreateParam((k + 0.5) / n, 0.0), &factory))));
    }
    for (int k = 0; k <= n; ++k) {
      profiles.push_back(QelChainRef::Adopt(CreateCompositeCurve(terrain.CreateIsoCurve(
          QelIsoParameterV, terrain.CreateParam(0.0, static_cast<double>(k) / n), &factory))));
    }
    for (QelChainRef& guide : guides) guidePointers.push_back(guide.Get());
    for (QelChainRef& profile : profiles) profilePointers.push_back(profile.Get());
  }
};

/// The largest distance from 51 points of the chain's curve on [t0, t1] to the nearest patch.
double DistanceToPatches(const QelGeoFactory* factory, const QelFrFCompositeCurve& chain, double t0,
                         double t1, const std::vector<const QelSurface*>& patches) {
  const QelCurve* curve = chain.GetCurve(0);
  double worst = 0.0;
  for (int s = 0; s <= 50; ++s) {
    const QelMathPoint point = curve->EvalPoint(curve->CreateParam(t0 + (t1 - t0) * s / 50.0));
    double best = 1e300;
    for (const QelSurface* patch : patches) {
      const std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(factory, nullptr, point, patch));
      if (distance->HasSolution()) best = std::min(best, distance->GetDistance());
    }
    worst = std::max(worst, best);
  }
  return worst;
}

/// A net of n guides by n + 1 profiles on `terrain(8)`, meshed at level 3 and filled.
void NetFill(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  const QelNurbsSurface* terrain = Terrain(*factory, 8);
  TerrainNet net(*factory, *terrain, n);
  const int before = factory->GetNumberOfObjects();
  std::vector<QelFrFLoftWeightFunctionDef> weights(n, QelFrFLoftLinearWeight);
  std::vector<const QelSurface*> result;
  for (auto _ : state) {
    for (const QelSurface* patch : result) factory->Remove(patch);
    result.clear();
    const std::unique_ptr<QelFrFNetMesh> mesh(
        QelFrFCreateNetMesh(factory.get(), NewestConfiguration(), n, net.guidePointers.data(), 1,
                            n + 1, net.profilePointers.data(), 1, 3, QelSkillAdvanced));
    mesh->Run();
    const std::unique_ptr<QelFrFNetFill> fill(
        QelFrFCreateNetFill(mesh.get(), QelMovingFrameOrtho, weights.data(),
                            QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->Run();
    for (int i = 0; i < fill->GetNumberOfPatchesU(); ++i) {
      for (int j = 0; j < fill->GetNumberOfPatchesV(); ++j)
        result.push_back(fill->GetSurface(i, j));
    }
  }
  Require(state, !result.empty() && std::count(result.begin(), result.end(), nullptr) == 0,
          "no result");
  // The guides whole; the profiles between the outer guides, where the net closes.
  double deviation = 0.0;
  for (const QelChainRef& guide : net.guides) {
    deviation = std::max(deviation, DistanceToPatches(factory.get(), *guide, 0.0, 1.0, result));
  }
  for (const QelChainRef& profile : net.profiles) {
    deviation = std::max(
        deviation, DistanceToPatches(factory.get(), *profile, 0.5 / n, 1.0 - 0.5 / n, result));
  }
  CheckAtMost(state, "deviation", deviation, 1e-3);
  int poles = 0;
  for (const QelSurface* patch : result) {
    const auto* nurbs = static_cast<const QelNurbsSurface*>(patch);
    poles += nurbs->GetNumberOfControlPointsU() * nurbs->GetNumberOfControlPointsV();
    factory->Remove(patch);
  }
  state.counters["poles"] = poles;
  state.counters["crossings"] = n * (n + 1);
  Require(state, factory->GetNumberOfObjects() == before, "objects were left in the factory");
}
BENCHMARK(NetFill)->Name("net_fill")->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
