#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/spline/multiform.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// The uniform cubic of n + 3 poles `WavePoint` + shift, cut at its knots into n curves.
std::vector<QelCurve*> CutWave(const QelGeoFactory& factory, int n, const QelMathVector& shift,
                               QelCurve*& whole) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < n + 3; ++i) poles.push_back(WavePoint(i) + shift);
  whole = factory.CreateNurbsCurve(UniformCubicKnots(n + 3), false, poles);
  std::vector<QelCurve*> pieces;
  for (int k = 0; k < n; ++k) {
    const QelCrvLimits limits(static_cast<double>(k) / n, static_cast<double>(k + 1) / n);
    pieces.push_back(
        QelMathNurbsMultiForm(NewestConfiguration(), whole, &limits).CreateCurve(&factory));
  }
  return pieces;
}

void ChainDistance(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  QelCurve *wave = nullptr, *moved = nullptr;
  const QelChainRef first =
      QelMakeForwardChain(CutWave(*factory, n, {0, 0, 0}, wave), NewestConfiguration());
  const QelChainRef second =
      QelMakeForwardChain(CutWave(*factory, n, {0, 0, 40}, moved), NewestConfiguration());
  const int objects = factory->GetNumberOfObjects();
  double distance = 0;
  for (auto _ : state) {
    QelFrFDistanceMinCcvCcv chains(factory.get(), first.Get(), second.Get(), NewestConfiguration());
    chains.Run();
    distance = chains.GetMinDist();
    benchmark::DoNotOptimize(chains.GetResultingCCVParam(1));
  }
  const std::unique_ptr<QelDistanceMinCrvCrv> truth(
      QelCreateDistanceMin(factory.get(), NewestConfiguration(), wave, moved));
  CheckAtMost(state, "deviation", std::abs(distance - truth->GetDistance()), 1e-6);
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
}
BENCHMARK(ChainDistance)->Name("chain_distance")->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
