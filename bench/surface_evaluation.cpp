/*
 * Times the evaluation of the point and first derivatives on a 300 by 300 grid that includes the
 * surface's borders, and compares the sum of their z values with a known total.
 */
#include "check.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

void EvalSurface(benchmark::State& state) {
  constexpr int kSteps = 299;
  const auto factory = OpenFactory();
  const QelSurface* terrain = Terrain(*factory, 30);
  double sum = 0;
  for (auto _ : state) {
    // Reset so that the checked sum covers one grid, however often the loop runs.
    sum = 0;
    QelSurEvalLocal local;
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; j <= kSteps; ++j) {
        terrain->Eval(terrain->CreateParam(1.0 * i / kSteps, 1.0 * j / kSteps), 1, local);
        sum += local.GetPoint().GetZ() + local.GetDu().GetZ() + local.GetDv().GetZ();
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  CheckSum(state, sum, -97457.716564);
  Require(state, factory->GetNumberOfObjects() == 1, "objects were left in the factory");
}
BENCHMARK(EvalSurface)->Name("eval_surface")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
