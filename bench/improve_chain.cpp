/*
 * Benchmarks the repair of a chain of curves whose joints have all been opened by a small sideways
 * shift. The chain is built once, and each timed iteration runs a fresh operator on those same
 * inputs and releases what came out. One further untimed run supplies the result that is checked
 * for its curve count, its remaining gaps and objects left behind.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/platform/math/set_of_points.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// The cut wave with every second curve moved sideways by 0.004.
QelListPtrQelCurve ShiftedChain(const QelGeoFactory& factory, int n) {
  QelCurve* whole = nullptr;
  std::vector<QelCurve*> pieces = CutWave(factory, n, {0, 0, 0}, whole);
  QelListPtrQelCurve curves;
  for (int k = 0; k < n; ++k) {
    QelCurve* piece = pieces[k];
    // Odd pieces are rebuilt on their own knots, so only their position changes and each joint
    // opens by 0.004: with n = 4, pieces 1 and 3 move and all three joints open. The unmoved
    // originals stay in the factory.
    if (k % 2 == 1) {
      const auto* nurbs = static_cast<const QelNurbsCurve*>(piece);
      const QelMathSetOfPoints& poles = nurbs->GetControlPoints();
      std::vector<QelMathPoint> moved;
      for (int i = 0; i < poles.GetNumberOfElements(); ++i) {
        moved.push_back(poles.GetPoint(i) + QelMathVector(0, 0.004, 0));
      }
      piece = factory.CreateNurbsCurve(*nurbs->GetKnotVector(), false, moved);
    }
    curves.Append(piece);
  }
  return curves;
}

/// One use as a caller makes it: the operator is made, run, asked for its result and deleted.
/// `code` is the answer of the run.
QelListPtrQelCurve Improve(QelGeoFactory* factory, const QelListPtrQelCurve& curves,
                           QelListPtrQelCrvLimits& limits, QelRawCollint& orientations, int& code) {
  std::unique_ptr<QelCurvesImprovement> op(
      QelPrivCreateCurvesImprovement(NewestConfiguration(), factory, &curves, nullptr, nullptr));
  // The joints are 0.004 apart, inside this threshold, and closing one needs less movement than
  // the 0.02 allowed below.
  op->SetG0Threshold(0.01);
  op->SetG1Threshold(1);
  op->SetMaxDeformation(0.02);
  code = op->Run();
  QelListPtrQelCurve result;
  QelRawCollint curveIndexes;
  QelRawCollint sharedIndexes;
  op->GetResult(result, limits, orientations, curveIndexes, sharedIndexes);
  return result;
}

/// Frees the result's limits, and removes its curves that are not inputs.
void Release(QelGeoFactory* factory, QelListPtrQelCurve& result, QelListPtrQelCrvLimits& limits,
             const QelListPtrQelCurve& inputs) {
  for (QelCrvLimits* l : limits) delete l;
  limits = {};
  QelCurvesImprovementUtilities::DelMCListCurV(factory, result, inputs);
}

void ImproveChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  const QelListPtrQelCurve curves = ShiftedChain(*factory, n);
  // Counted once the inputs exist, so the whole wave and the replaced pieces belong to the
  // baseline.
  const int objects = factory->GetNumberOfObjects();
  for (auto _ : state) {
    QelListPtrQelCrvLimits limits;
    QelRawCollint orientations;
    int code = 0;
    QelListPtrQelCurve result = Improve(factory.get(), curves, limits, orientations, code);
    benchmark::DoNotOptimize(result.Size());
    Release(factory.get(), result, limits, curves);
  }
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations;
  int code = 0;
  QelListPtrQelCurve result = Improve(factory.get(), curves, limits, orientations, code);
  const int count = result.Size();
  // These lists count from 1. A negative orientation swaps the ends: for -1 and atEnd true, (false
  // == true) is false, which picks the low limit.
  auto end = [&](int i, bool atEnd) {
    const bool high = (orientations[i] >= 0) == atEnd;
    return result[i]->EvalPoint(high ? limits[i]->GetHigh() : limits[i]->GetLow());
  };
  double gap = 0;
  for (int i = 1; i < result.Size(); ++i)
    gap = std::max(gap, (end(i, true) - end(i + 1, false)).Norm());
  // The gap must be measured before this, since `end` reads the limits and curves released here.
  Release(factory.get(), result, limits, curves);
  Require(state, code == 0 && count == n, "the chain was not repaired curve for curve");
  CheckAtMost(state, "gap", gap, 1e-9);
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
}
BENCHMARK(ImproveChain)->Name("improve_chain")->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
