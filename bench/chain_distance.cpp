/*
 * Times the minimum distance between two chains of curves and checks it against the distance
 * between two single curves. CutWave returns the pieces for a chain and sets its last argument to
 * the curve that serves as reference.
 */
#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

void ChainDistance(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  QelCurve *wave = nullptr, *moved = nullptr;
  const QelChainRef first =
      QelMakeForwardChain(CutWave(*factory, n, {0, 0, 0}, wave), NewestConfiguration());
  const QelChainRef second =
      QelMakeForwardChain(CutWave(*factory, n, {0, 0, 40}, moved), NewestConfiguration());
  // Taken after both chains are built, so their curves belong to the count and need no removal.
  const int objects = factory->GetNumberOfObjects();
  double distance = 0;
  for (auto _ : state) {
    QelFrFDistanceMinCcvCcv chains(factory.get(), first.Get(), second.Get(), NewestConfiguration());
    chains.Run();
    distance = chains.GetMinDist();
    // Fetching the parameter on the first chain is part of the timed work.
    benchmark::DoNotOptimize(chains.GetResultingCCVParam(1));
  }
  // The reference is computed once, outside the timing, and the two distances may differ by 1e-6
  // either way.
  const std::unique_ptr<QelDistanceMinCrvCrv> truth(
      QelCreateDistanceMin(factory.get(), NewestConfiguration(), wave, moved));
  CheckAtMost(state, "deviation", std::abs(distance - truth->GetDistance()), 1e-6);
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
}
BENCHMARK(ChainDistance)->Name("chain_distance")->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
