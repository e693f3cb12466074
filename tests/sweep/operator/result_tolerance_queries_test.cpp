#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

// The queries that build a sweep's shape without running it refuse a result tolerance finer than
// the marching keeps, as the run refuses it, where the run would march.

namespace galvorn {
namespace {

using sample_chains::Bend;
using sample_chains::Of;
using sample_chains::Polyline;
using sample_chains::RefinedBezier;

/// The text of the 0x20008 that `action` raises, "none" when it answers, or the other error.
std::string Refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const QelFrFOpeInputError& error) {
    if (error.GetId() == 0x20008) return error.GetParameter(1);
    return error.what();
  } catch (const QelError& error) {
    return error.what();
  }
  return "none";
}

/// A query of a sweep, named.
struct Query {
  const char* name;
  std::function<void(QelGeneralizedSweepSurface&, QelGeoFactory&)> ask;
};

/// The queries every sweep answers after building its shape.
std::vector<Query> CommonQueries() {
  return {
      {"profile count",
       [](QelGeneralizedSweepSurface& s, QelGeoFactory&) { s.GetNumberOfAllProfiles(); }},
      {"profiles",
       [](QelGeneralizedSweepSurface& s, QelGeoFactory& f) { delete[] s.GetAllProfiles(0.5, &f); }},
      {"placement",
       [](QelGeneralizedSweepSurface& s, QelGeoFactory&) {
         QelMathTransformation placement;
         s.GetTransformation(0.5, placement);
       }},
      {"local frame",
       [](QelGeneralizedSweepSurface& s, QelGeoFactory&) {
         QelMathAxis axis;
         s.GetLocalFrame(0.5, axis, nullptr, nullptr);
       }},
      {"master profile",
       [](QelGeneralizedSweepSurface& s, QelGeoFactory&) { s.GetMasterProfile(); }},
      {"generalized profile",
       [](QelGeneralizedSweepSurface& s, QelGeoFactory&) { s.GetGeneralizedProfile(); }},
  };
}

class ResultToleranceQueriesTest : public GeometryTest {
 protected:
  /// A cubic spine of uneven knots, a second rail beside it and a bowed profile between their
  /// starts; none has a line or an arc, so every sweep of them marches.
  QelChainRef spine = QelChainRef::Adopt(RefinedBezier(
      factory, config, {{0, 0, 0}, {30, 12, 0}, {60, -9, 6}, {90, 2, 1}}, 0, 1, {0.31, 0.74}));
  QelChainRef rail = QelChainRef::Adopt(RefinedBezier(
      factory, config, {{0, 0, 10}, {30, 12, 11}, {60, -9, 15}, {90, 2, 12}}, 0, 1, {0.43}));
  QelChainRef bow =
      QelChainRef::Adopt(RefinedBezier(factory, config, {{0, 0, 0}, {0, 3, 5}, {0, 0, 10}}, 0, 1));
  QelChainRef wall = Polyline(factory, config, {{0, 0, 0}, {0, 0, 10}});
  QelChainRef bend = Bend(factory, config);
  QelLaw* radius = factory->CreateLinearLaw(0, 2, 1, 2);

  /// A sweep of the kind, and the queries of its own front-end.
  struct Made {
    std::unique_ptr<QelGeneralizedSweepSurface> sweep;
    std::vector<Query> own;
  };
  Made Make(const std::string& kind) {
    Made made;
    if (kind == "pipe") {
      std::unique_ptr<QelCanonicProfileSweep> pipe(
          CreateCanonicProfileSweep(factory, spine.Get(), 2, nullptr, 0, QelSkillAdvanced));
      pipe->SetCenterCurve(spine.Get());
      pipe->SetFirstValueLaw(radius);
      QelCanonicProfileSweep* raw = pipe.get();
      made.own = {{"first section", [raw](auto&, auto&) { raw->GetFirstSection(); }}};
      made.sweep = std::move(pipe);
    } else if (kind == "bi-rail") {
      QelFrFCompositeCurve* rails[] = {spine.Get(), rail.Get()};
      std::unique_ptr<QelBiRailSweep> birail(
          CreateBiRailSweep(factory, rails, bow.Get(), 1, QelSkillAdvanced));
      QelBiRailSweep* raw = birail.get();
      made.own = {{"orientation", [raw](auto&, auto&) { raw->GetProfileOrientation(); }}};
      made.sweep = std::move(birail);
    } else {
      const bool exact = kind == "exact profile along the bend";
      std::unique_ptr<QelCrvUnspecSweep> single(
          exact ? CreateCanonicCrvUnspecSweep(factory, bend.Get(), wall.Get(), 1, QelSkillAdvanced)
                : CreateCrvUnspecSweep(factory, spine.Get(), bow.Get(), 1, QelSkillAdvanced));
      QelCrvUnspecSweep* raw = single.get();
      made.own = {{"profile object", [raw](auto&, auto&) { raw->GetProfileObject(); }},
                  {"profile parameter", [raw](auto&, auto&) {
                     bool outside = false;
                     raw->GetProfileParameter(outside);
                   }}};
      made.sweep = std::move(single);
    }
    return made;
  }
};

// Each query, asked on a fresh sweep set a fifth of the floor, answers "ResultTolerance" as its
// run does. The floor itself is answered, and so is every query of the former level and of a sweep
// whose domains are all exact, whose run marches nothing.
TEST_F(ResultToleranceQueriesTest, QueriesRefuseWhatTheRunRefuses) {
  constexpr double kFloor = 0.49999999e-3;
  const short former = QelVyrVersionLevel_Sweep_ResultToleranceBelowFloorRefused - 1;
  struct Case {
    const char* kind;
    double tolerance;
    short level;  // 0 for the newest
    const char* expected;
  };
  const Case cases[] = {
      {"pipe", 1e-4, 0, "ResultTolerance"},
      {"bi-rail", 1e-4, 0, "ResultTolerance"},
      {"profile along the spine", 1e-4, 0, "ResultTolerance"},
      {"pipe", kFloor, 0, "none"},
      {"bi-rail", kFloor, 0, "none"},
      {"profile along the spine", kFloor, 0, "none"},
      {"pipe", 1e-4, former, "none"},
      {"bi-rail", 1e-4, former, "none"},
      {"profile along the spine", 1e-4, former, "none"},
      {"exact profile along the bend", 1e-4, 0, "none"},
  };
  for (const Case& c : cases) {
    QelSoftwareConfiguration* level =
        GetVyrSoftwareConfiguration(c.level ? c.level : GetKqfVyrLevel());
    const int count = static_cast<int>(CommonQueries().size() + Make(c.kind).own.size());
    // The run, then each query on a sweep of its own, which it is the first to build.
    for (int k = -1; k < count; ++k) {
      Made made = Make(c.kind);
      made.sweep->SetSoftwareConfiguration(level);
      made.sweep->SetResultTolerance(c.tolerance);
      std::vector<Query> queries = CommonQueries();
      queries.insert(queries.end(), made.own.begin(), made.own.end());
      const Query run{"run", [](QelGeneralizedSweepSurface& s, QelGeoFactory&) { s.Run(); }};
      const Query& query = k < 0 ? run : queries[k];
      SCOPED_TRACE(std::string(c.kind) + ", " + std::to_string(c.tolerance) + ", level " +
                   std::to_string(c.level) + ", " + query.name);
      EXPECT_EQ(Refusal([&] { query.ask(*made.sweep, *factory); }), c.expected);
    }
  }
}

}  // namespace
}  // namespace galvorn
