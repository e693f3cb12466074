// Operators whose runs do not pass through the operator base, or answer another configuration
// than the one the base sees, configured at older levels: every evaluation of their inputs inside
// a run evaluates and finds its feet as the run's level did, live as in its replay.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "galvorn/core/multi_curve_function.h"
#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/cn_to_c2.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/curve/query/intersection_chain_chain.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "galvorn/sweep/spine/implicit_spine.h"
#include "support/chains.h"
#include "support/evaluation_probe.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The probe parabola from (0, 0, 0) to (10, 10, 0) and the two segments that close it through
/// (0, 10, 0), each with its limits.
struct ProbedInputs {
  // The curves are raw pointers made through the fixture's factory and not deleted by the rows.
  // One set of inputs serves each level a row runs at, so a row must leave them as it found them.
  QelCurve* probe = nullptr;
  QelNurbsCurve* top = nullptr;
  QelNurbsCurve* side = nullptr;
  // Read once from the curves, before the first run, and handed to the operators that take limits
  // next to a curve.
  QelCrvLimits probeLimits, topLimits, sideLimits;
};

/// A segment.
QelNurbsCurve* StraightSegment(QelGeoFactory* factory, const QelMathPoint& from,
                               const QelMathPoint& to) {
  // Degree 1 on a single arc over [0, 1] and not rational, so the parameter is the fraction of the
  // way: 0 gives `from`, 0.5 the midpoint, 1 `to`.
  return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 0, 1), false,
                                   std::vector<QelMathPoint>{from, to});
}

/// A run of one operator configured at a level, made on the inputs; at the levels given, or at
/// the probe's own when there are none.
struct HeldRunRow {
  const char* name;
  // Builds the operator, empties the vector, then runs it. The emptying has to sit between the
  // two: evaluations made while the chains and the operator are built would otherwise be judged as
  // if the run had made them.
  std::function<void(QelGeoFactory*, QelSoftwareConfiguration*, ProbedInputs&,
                     std::vector<test::HeldEvaluations>&)>
      run;
  // Left empty, the test calls the helper without levels; a row lists its own when its holds would
  // not show at the default ones.
  std::vector<short> levels = {};
};

/// Two curves, the second one unit above the first: half of the parabola (t, t^2 / 10, 0) and its
/// tips, on [0, 1] for t in [0, 5] (the first half) or [5, 10]. Each evaluation notes in `every`
/// what the evaluations held, as the probe parabola does.
class ProbeCombFunction : public QelMultiCurveFunction {
 public:
  // `half` is 0 or 1 and sets where t starts, at 0 or 5. The vector is kept by reference, so it
  // has to outlive the function.
  ProbeCombFunction(QelGeoFactory* factory, int half, std::vector<test::HeldEvaluations>& every)
      : QelMultiCurveFunction(2, factory), _Start(5.0 * half), _Every(every) {
    SetFirstDerivativeAvailable(true);
  }
  void EvalAllPoints(double s, double* values) override {
    // Noted on entry, while whatever the caller holds for this evaluation is still in force.
    Note();
    const double t = _Start + 5 * s;
    // Three coordinates for the first curve, then three for the second. For the second half at s =
    // 0.5, t is 7.5 and the values are (7.5, 5.625, 0) and (7.5, 5.625, 1).
    const double out[6] = {t, t * t / 10, 0, t, t * t / 10, 1};
    std::copy(out, out + 6, values);
  }
  void EvalAllFirstDerivs(double s, double* values) override {
    Note();
    const double t = _Start + 5 * s;
    // Derivatives by s, not t: dt/ds is 5, and t^2 / 10 gives 2t / 10 * 5 = t. Where the halves
    // meet, at t = 5, both give (5, 5, 0), so the two functions join with equal first derivatives.
    const double out[6] = {5, t, 0, 5, t, 0};
    std::copy(out, out + 6, values);
  }

 private:
  void Note() {
    const test::HeldEvaluations here = test::HeldEvaluations::Here();
    // Drops only repeats that follow each other: states A, A, B, A are kept as A, B, A. A change
    // of state during a run therefore stays visible while the vector stays short.
    if (_Every.empty() || !(_Every.back() == here)) _Every.push_back(here);
  }
  double _Start;
  std::vector<test::HeldEvaluations>& _Every;
};

// Runs the operator, refusals included: what it evaluated before a refusal counts too.
template <class Run>
void Refusable(const Run& run) {
  // Only QelError is swallowed. Another exception passes through and fails the test, and the
  // cleanup that follows a call in a row is still reached after a refusal.
  try {
    run();
  } catch (const QelError&) {
  }
}

// A function-local static, built on first use, which avoids depending on the initialization order
// of globals when the suite is instantiated from it.
const std::vector<HeldRunRow>& HeldRunRows() {
  static const std::vector<HeldRunRow> rows = {
      {"AnalyticBlendOfTwoCurves",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         // The configuration goes in at creation here; rows whose factory function takes none set
         // it on the operator or leave it to the chain.
         std::unique_ptr<QelAnalyticBlendSurface> blend(QelCreateAnalyticBlendSurface(
             factory, configuration, in.probe, in.probeLimits, in.top, in.topLimits));
         every.clear();
         Refusable([&] { blend->Run(); });
       }},
      {"FillOfAThreeSidedHole",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         // The three curves run head to tail round the hole: (0, 0, 0) to (10, 10, 0), on to (0,
         // 10, 0), and back to the start. The limits must stay in the same order as the curves.
         const QelCurve* curves[] = {in.probe, in.top, in.side};
         QelCrvLimits limits[] = {in.probeLimits, in.topLimits, in.sideLimits};
         std::unique_ptr<QelFillSurface> fill(
             CreateFillSurface(factory, 3, curves, limits, QelSkillAdvanced));
         // The creation call has no configuration parameter, so the level under test reaches the
         // fill through this setter, which has to come before Run.
         fill->SetSoftwareConfiguration(configuration);
         every.clear();
         Refusable([&] { fill->Run(); });
       }},
      {"SweepAlongAProbedGuide",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         const QelChainRef guide = sample_chains::Of({in.probe}, configuration);
         // The profile crosses the start of the guide: it runs along z from -1 to 1 through (0, 0,
         // 0), where the parabola begins.
         const QelChainRef profile =
             sample_chains::Of({StraightSegment(factory, {0, 0, -1}, {0, 0, 1})}, configuration);
         std::unique_ptr<QelCrvUnspecSweep> sweep(
             CreateCrvUnspecSweep(factory, guide.Get(), profile.Get(), 1, QelSkillAdvanced));
         sweep->SetSoftwareConfiguration(configuration);
         every.clear();
         Refusable([&] { sweep->Run(); });
       }},
      // The probe and the segment that closes it as the two profiles of a spine.
      {"ImplicitSpineThroughTwoProfiles",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         // These references keep the chains alive for the whole row; the array below holds bare
         // pointers to them.
         const QelChainRef chains[] = {sample_chains::Of({in.probe}, configuration),
                                       sample_chains::Of({in.top}, configuration)};
         QelFrFCompositeCurve* profiles[] = {chains[0].Get(), chains[1].Get()};
         QelFrFImplicitSpine* spine =
             CreateImplicitSpine(factory, configuration, 2, profiles, QelSkillAdvanced);
         every.clear();
         Refusable([&] { spine->Run(); });
         // The spine is held by a bare pointer and given back through Remove, not delete.
         // Refusable returns after a refusal too, so this line is reached either way.
         Remove(spine);
       }},
      {"ConversionOfAChainTo3DCurves",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         const QelChainRef chain = sample_chains::Of({in.probe}, configuration);
         QelFrFConvert2DCCVTo3DCCV conversion(factory, configuration, chain.Get());
         every.clear();
         Refusable([&] { conversion.Run(); });
       }},
      // The probe and the same parabola 5 above it, joined at their ends.
      {"NetMeshOfTwoGuidesAndTwoProfiles",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         // With poles at x = 0, 5, 10 and y = 0, 0, 10 on [0, 10], the degree 2 arc gives x = u
         // and y = u^2 / 10: at u = 5 it passes through (5, 2.5, 5), straight above the probe's
         // own point.
         QelNurbsCurve* above = factory->CreateNurbsCurve(
             QelKnotVector::CreateOneArc(2, 0, 10), false,
             std::vector<QelMathPoint>{{0, 0, 5}, {5, 0, 5}, {10, 10, 5}});
         const QelChainRef guides[] = {sample_chains::Of({in.probe}, configuration),
                                       sample_chains::Of({above}, configuration)};
         // Each profile rises from an end of the probe to the matching end of the upper guide, at
         // (0, 0) and at (10, 10), so the four chains close a net of one cell.
         const QelChainRef profiles[] = {
             sample_chains::Of({StraightSegment(factory, {0, 0, 0}, {0, 0, 5})}, configuration),
             sample_chains::Of({StraightSegment(factory, {10, 10, 0}, {10, 10, 5})},
                               configuration)};
         QelFrFCompositeCurve* guideChains[] = {guides[0].Get(), guides[1].Get()};
         QelFrFCompositeCurve* profileChains[] = {profiles[0].Get(), profiles[1].Get()};
         std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
             factory, configuration, 2, guideChains, 1, 2, profileChains, 1, 3, QelSkillAdvanced));
         every.clear();
         Refusable([&] { mesh->Run(); });
       }},
      {"QualityAnalysisOfACurve",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         std::unique_ptr<QelCurveQualityAnalysis> analysis(
             QelCreateCurveQualityAnalysis(configuration, factory, in.probe, in.probeLimits));
         every.clear();
         Refusable([&] { analysis->Run(); });
       }},
      {"ContinuityOfAChain",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         // The two curves meet at (10, 10, 0) in a corner: the parabola arrives along (1, 2, 0)
         // and the segment leaves along (-1, 0, 0). The chain thus has a real joint to analyse.
         const QelChainRef chain = sample_chains::Of({in.probe, in.top}, configuration);
         std::unique_ptr<QelCurveGContinuity> continuity(
             QelCreateCurveGContinuity(factory, chain.Get(), configuration));
         every.clear();
         Refusable([&] { continuity->Run(); });
       }},
      {"IntersectionOfTwoChains",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         const QelChainRef first = sample_chains::Of({in.probe}, configuration);
         // The segment stands at x = 5 from y = 0 to 5, and the parabola passes there at y = 2.5,
         // so the chains cross once, well inside both.
         const QelChainRef second =
             sample_chains::Of({StraightSegment(factory, {5, 0, 0}, {5, 5, 0})}, configuration);
         std::unique_ptr<QelFrFIntersectionCCvCCv> intersection(QelCreateFrFIntersectionCCvCCv(
             factory, first.Get(), second.Get(), QelSkillAdvanced, configuration));
         every.clear();
         Refusable([&] { intersection->Run(); });
       }},
      {"IntersectionOfAChainAndAPlane",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         const QelChainRef chain = sample_chains::Of({in.probe}, configuration);
         // The plane x = 5, spanned by y and z. It cuts the parabola at (5, 2.5, 0), away from its
         // ends.
         const QelPlane* plane = factory->CreatePlane(
             QelMathPlane(QelMathPoint(5, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)));
         // No configuration is passed here; the row's level comes in only with the chain, which
         // was made with it.
         QelFrFIntersectionCcvSur intersection(factory, chain.Get(), plane);
         every.clear();
         Refusable([&] { intersection.Run(); });
       }},
      {"ImprovementOfTwoCombs",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs&,
          std::vector<test::HeldEvaluations>& every) {
         // This row ignores the probed inputs: the two combs note their evaluations in the same
         // vector themselves. They are declared before the improvement, which is given pointers to
         // them, and so are destroyed after it.
         ProbeCombFunction first(factory, 0, every), second(factory, 1, every);
         QelMultiCurveFunction* functions[] = {&first, &second};
         QelMultiFunctionImprovement improvement(factory, 2, functions, QelRawCollint{0});
         // The level is handed over as a number taken from the configuration, since the
         // improvement is not given the configuration itself.
         improvement.SetVyrLevel(GetVyrLevel(configuration));
         every.clear();
         Refusable([&] { improvement.Run(); });
         // Starting from null and 0 keeps the cleanup valid if the call hands back no chains: the
         // loop does not turn and delete[] of null does nothing.
         QelFrFCompositeCurve** chains = nullptr;
         int count = 0;
         improvement.GetCcv(chains, count);
         // Two steps of ownership: each chain's reference is released first, then the array that
         // held the pointers is deleted.
         for (int t = 0; t < count; ++t) chains[t]->Release();
         delete[] chains;
       }},
      {"CleanerGivenAnotherConfiguration",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         const QelChainRef chain = sample_chains::Of({in.probe, in.top}, configuration);
         // Created on purpose with the current level's configuration and then given the row's by
         // the setter. Below the current level the two differ, and the evaluations must follow the
         // second.
         std::unique_ptr<QelCCVCleanerV2> cleaner(CreateCCVCleanerV2(
             factory, GetVyrSoftwareConfiguration(kQelCurrentLevel), chain.Get()));
         cleaner->SetSoftwareConfiguration(configuration);
         every.clear();
         Refusable([&] { cleaner->Run(); });
         QelFrFCompositeCurve* cleaned = cleaner->GetCleanedCCV();
         // The result may be the input chain itself, whose reference `chain` already gives up at
         // the end of the row; releasing it here as well would drop it twice.
         if (cleaned && cleaned != chain.Get()) cleaned->Release();
       }},
      {"ContinuityMadeC2",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         std::unique_ptr<QelCnToC2> conversion(
             QelCreateCnToC2(configuration, factory, in.probe, &in.probeLimits));
         conversion->ForceConversion();
         every.clear();
         Refusable([&] { conversion->Run(); });
       }},
  };
  return rows;
}

/// Rows whose holds show only at levels of their own.
const std::vector<HeldRunRow>& FormerLevelRows() {
  static const std::vector<HeldRunRow> rows = {
      // Below the level from which the fittings take the chain's configuration, they have
      // none and the conversion's run is the only one that holds.
      {"ConversionOfAChainToNurbs",
       [](QelGeoFactory* factory, QelSoftwareConfiguration* configuration, ProbedInputs& in,
          std::vector<test::HeldEvaluations>& every) {
         // As the conversion takes no configuration, the chain is what brings the row's level into
         // the run.
         const QelChainRef chain = sample_chains::Of({in.probe}, configuration);
         QelConvertCcvToNurbs conversion(factory, chain.Get());
         every.clear();
         Refusable([&] { conversion.Run(); });
         // Takes over the result's reference so that it is given up when the row ends; the
         // converted chain itself is not examined.
         const QelChainRef result = QelChainRef::Adopt(conversion.GetCcvNurbs());
       },
       {QelVyrVersionLevel_ExtractNurbs_SmallArcs - 1, 5800, kQelCurrentLevel}},
  };
  return rows;
}

// GoogleTest finds this by argument-dependent lookup and prints a row by its name in failure
// messages; it has to stay in the namespace of HeldRunRow.
void PrintTo(const HeldRunRow& row, std::ostream* out) { *out << row.name; }

// GeometryTest supplies the factory, and the second base the row, so one test body serves both
// tables.
class RunLevelsTest : public GeometryTest, public testing::WithParamInterface<HeldRunRow> {};

// Checks no geometry: a row passes or fails by the states noted during its runs. The inputs are
// made once, then the helper calls the row for the levels it checks.
TEST_P(RunLevelsTest, EveryEvaluationOfARunHoldsItsLevelLiveAsInItsReplay) {
  test::HeldEvaluations last;
  // Shared by the probe, which appends to it, the rows, which empty it before running, and the
  // helper, which reads it. It must remain this one object throughout, hence the pointer and
  // references to it.
  std::vector<test::HeldEvaluations> every;
  ProbedInputs in;
  in.probe = factory->CreateForeignCurve(new test::ProbeParabola(last, &every));
  in.top = StraightSegment(factory, {10, 10, 0}, {0, 10, 0});
  in.side = StraightSegment(factory, {0, 10, 0}, {0, 0, 0});
  in.probeLimits = in.probe->GetLimits();
  in.topLimits = in.top->GetLimits();
  in.sideLimits = in.side->GetLimits();
  // Turns a bare level into the configuration the row expects. It captures by reference, so
  // repeated calls work on the same curves and the same vector.
  const auto run = [&](short level) {
    GetParam().run(factory, GetVyrSoftwareConfiguration(level), in, every);
  };
  if (GetParam().levels.empty()) {
    test::ExpectEveryEvaluationAtTheRunsLevel(every, run);
  } else {
    test::ExpectEveryEvaluationAtTheRunsLevel(every, run, GetParam().levels);
  }
}

// The row's name becomes the last part of the test's name, so it must be unique within its table
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Operators, RunLevelsTest, testing::ValuesIn(HeldRunRows()),
                         [](const testing::TestParamInfo<HeldRunRow>& row) {
                           return row.param.name;
                         });
// The same suite instantiated a second time needs a prefix of its own, or the two sets of tests
// would clash.
INSTANTIATE_TEST_SUITE_P(OperatorsAtTheirLevels, RunLevelsTest,
                         testing::ValuesIn(FormerLevelRows()),
                         [](const testing::TestParamInfo<HeldRunRow>& row) {
                           return row.param.name;
                         });

}  // namespace
}  // namespace galvorn
