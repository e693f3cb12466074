
/*
 * Times 100000 evaluations of the point and first two derivatives along one curve, and checks a
 * sum of them against a fixed value.
 */
#include "check.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

void EvalCurve(benchmark::State& state) {
  constexpr int kPoints = 100000;
  const auto factory = OpenFactory();
  const QelCurve* curve = Wave(*factory, 100);

  double sum = 0;
  for (auto _ : state) {
    // Starts afresh in each pass, so the checksum does not depend on the number of passes.
    sum = 0;
    for (int k = 0; k < kPoints; ++k) {
      QelMathPoint point;
      QelMathVector first;
      QelMathVector second;
      // The parameter runs from 0 to 1, both included.
      curve->Eval(curve->CreateParam(k / (kPoints - 1.0)),
                  QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &first, &second);
      // Takes one coordinate from each of the three outputs, so an error in one of these shifts
      // the sum.
      sum += point.GetY() + first.GetZ() + 0.001 * second.GetY();
    }
    benchmark::ClobberMemory();
  }
  CheckSum(state, sum, -1823179.583943);
  Require(state, factory->GetNumberOfObjects() == 1, "objects were left in the factory");
}
BENCHMARK(EvalCurve)->Name("eval_curve")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
