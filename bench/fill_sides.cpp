#include "hole.h"

// Growth of the N-sided fill with its number of sides: four times the sides may cost at most five
// times the time.

namespace galvorn::bench {
namespace {

void FillSides(benchmark::State& state) {
  FillHoleOfSides(state, static_cast<int>(state.range(0)));
}
BENCHMARK(FillSides)->Name("fill_sides")->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
