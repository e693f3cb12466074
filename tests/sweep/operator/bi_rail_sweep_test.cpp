#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Of;
using sample_chains::Polyline;

/// Every surface of a run's results, extruded pieces and marched sweeps alike.
std::vector<QelSurface*> ResultSurfaces(QelGeneralizedSweepSurface* sweep) {
  std::vector<QelSurface*> surfaces;
  sweep->BeginningExtrudedSweep();
  while (sweep->NextExtrudedSweep()) {
    for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i) {
      surfaces.push_back(sweep->GetExtrudedSurfaces()[i]->GetSweepSurface());
    }
  }
  sweep->BeginningSweep();
  while (sweep->NextSweep()) {
    for (int i = 0; i < sweep->GetNumberOfSurfaces(); ++i) {
      surfaces.push_back(sweep->GetSurfaces()[i]);
    }
  }
  return surfaces;
}

/// The largest of `measure` over a 30 x 30 grid of every result surface; infinity without any.
double Worst(QelGeneralizedSweepSurface* sweep,
             const std::function<double(const QelMathPoint&)>& measure,
             std::vector<QelMathPoint>* grid = nullptr) {
  const std::vector<QelSurface*> surfaces = ResultSurfaces(sweep);
  if (surfaces.empty()) return INFINITY;
  double worst = 0.0;
  for (QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i < 30; ++i) {
      for (int j = 0; j < 30; ++j) {
        const QelMathPoint p =
            surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 29, v0 + (v1 - v0) * j / 29));
        worst = std::max(worst, measure(p));
        if (grid != nullptr) grid->push_back(p);
      }
    }
  }
  return worst;
}

/// The rails: guide 1 along x, guide 2 spreading from 20 to 40 away from it, and a quadratic
/// profile across them, (0, 20s, 20s(1 - s)), all mirrored in y = 0 when `mirror` is -1. The sweep
/// is S(x, s) = (x, 20ks, 20ks(1 - s)) with k = 1 + x / 100: a point lies on it when
/// |z| = |y| (1 - |y| / (20k)).
class BiRailTest : public GeometryTest {
 protected:
  struct Rails {
    QelChainRef guide1, guide2, profile;
    QelFrFCompositeCurve* guides[2];
  };

  /// `guide2Start` replaces the start of guide 2 when given.
  Rails MakeRails(double mirror, std::vector<QelMathPoint> poles = {},
                  const QelMathPoint* guide2Start = nullptr) {
    if (poles.empty()) poles = {{0, 0, 0}, {0, 10 * mirror, 10}, {0, 20 * mirror, 0}};
    const QelMathPoint start =
        guide2Start != nullptr ? *guide2Start : QelMathPoint(0, 20 * mirror, 0);
    Rails rails{Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}}),
                Polyline(factory, config, {start, {100, 40 * mirror, 0}}),
                Of({Bezier(poles)}, config),
                {}};
    rails.guides[0] = rails.guide1.Get();
    rails.guides[1] = rails.guide2.Get();
    return rails;
  }

  QelCurve* Bezier(const std::vector<QelMathPoint>& poles) {
    return factory->CreateNurbsCurve(QelKnotVector(2), false, std::span<const QelMathPoint>(poles),
                                     nullptr);
  }

  static double OffTheSweep(const QelMathPoint& p) {
    const double k = 1 + p.GetX() / 100;
    const double y = std::fabs(p.GetY());
    return std::fabs(std::fabs(p.GetZ()) - y * (1 - y / (20 * k)));
  }

  std::unique_ptr<QelBiRailSweep> Create(Rails& rails, int mode, QelSkillValue skill) {
    std::unique_ptr<QelBiRailSweep> sweep(
        CreateBiRailSweep(factory, rails.guides, rails.profile.Get(), mode, skill));
    sweep->SetSoftwareConfiguration(config);
    return sweep;
  }
};

// Both the rails and their mirror image follow the closed form; the profile is inverted exactly
// when its chord runs against the local frame's first direction at the start.
TEST_F(BiRailTest, RailsAndMirrorFollowTheClosedForm) {
  for (const double mirror : {1.0, -1.0}) {
    SCOPED_TRACE(mirror);
    Rails rails = MakeRails(mirror);
    auto sweep = Create(rails, 5, QelSkillAdvanced);
    sweep->Run();
    EXPECT_LT(Worst(sweep.get(), OffTheSweep), 1e-3);
    QelMathAxis frame;
    sweep->GetLocalFrame(0.0, frame, nullptr, nullptr);
    const double along = QelMathVector(0, 20 * mirror, 0).Dot(frame.GetFirstDirection());
    EXPECT_EQ(sweep->GetProfileOrientation(), along < 0 ? -1 : 1);
  }
}

// Anchors set after the first run reach the profile at the next run, as they do on a fresh
// operator given them before its first run. Anchors off the profile's contacts tilt the chord, so
// the result differs from the run without them.
TEST_F(BiRailTest, AnchorsSetAfterTheFirstRunReachTheProfile) {
  Rails rails = MakeRails(1.0);
  const QelMathPoint p1(0, 0, 0), p2(0, 20, 2);
  auto sweep = Create(rails, 5, QelSkillAdvanced);
  sweep->Run();
  std::vector<QelMathPoint> without;
  Worst(sweep.get(), OffTheSweep, &without);
  sweep->SetAnchorPoints(p1, p2);
  sweep->Run();
  EXPECT_EQ(sweep->GetProfileOrientation(), 1);
  std::vector<QelMathPoint> later;
  Worst(sweep.get(), OffTheSweep, &later);

  auto fresh = Create(rails, 5, QelSkillAdvanced);
  fresh->SetAnchorPoints(p1, p2);
  fresh->Run();
  std::vector<QelMathPoint> first;
  Worst(fresh.get(), OffTheSweep, &first);
  ASSERT_EQ(first.size(), later.size());
  ASSERT_EQ(without.size(), later.size());
  double apart = 0.0, moved = 0.0;
  for (size_t i = 0; i < first.size(); ++i) {
    apart = std::max(apart, (first[i] - later[i]).Norm());
    moved = std::max(moved, (without[i] - later[i]).Norm());
  }
  EXPECT_LT(apart, 1e-9);
  EXPECT_GT(moved, 1e-2);
}

// The bi-rail frame's first direction runs along the chord from guide 1 to guide 2, so a profile
// drawn from guide 2 to guide 1 is inverted: it is placed from its end. Anchors that give its
// contacts in guide order then keep its sense: a second run turns the orientation back to +1,
// with the surface of a fresh operator given the anchors before its first run.
TEST_F(BiRailTest, AReversedProfileIsInvertedUntilAnchorsGiveItsSense) {
  Rails rails = MakeRails(1.0, {{0, 20, 0}, {0, 10, 10}, {0, 0, 0}});
  const QelMathPoint p1(0, 0, 0), p2(0, 20, 0);
  auto sweep = Create(rails, 1, QelSkillAdvanced);
  sweep->Run();
  EXPECT_EQ(sweep->GetProfileOrientation(), -1);
  EXPECT_LT(Worst(sweep.get(), OffTheSweep), 1e-3);

  sweep->SetAnchorPoints(p1, p2);
  sweep->Run();
  EXPECT_EQ(sweep->GetProfileOrientation(), 1);
  std::vector<QelMathPoint> later;
  EXPECT_LT(Worst(sweep.get(), OffTheSweep, &later), 1e-3);

  auto fresh = Create(rails, 1, QelSkillAdvanced);
  fresh->SetAnchorPoints(p1, p2);
  fresh->Run();
  EXPECT_EQ(fresh->GetProfileOrientation(), 1);
  std::vector<QelMathPoint> first;
  Worst(fresh.get(), OffTheSweep, &first);
  ASSERT_EQ(first.size(), later.size());
  double apart = 0.0;
  for (size_t i = 0; i < first.size(); ++i) apart = std::max(apart, (first[i] - later[i]).Norm());
  EXPECT_LT(apart, 1e-9);
}

// Pairs (profile parameter, guide parameter) traced on the piece of the result land on the
// closed form, and the pair of the two starts on the common start of the profile and guide 1;
// the meridian at a guide parameter lies on the sweep too.
TEST_F(BiRailTest, TracedPairsLandOnTheSweep) {
  Rails rails = MakeRails(1.0);
  auto sweep = Create(rails, 5, QelSkillBasic);
  sweep->BeginningExtrudedSweep();
  ASSERT_TRUE(sweep->NextExtrudedSweep());
  QelExtrudedSweepSurface* piece = sweep->GetExtrudedSurfaces()[0];
  QelSurface* surface = piece->GetExtrudedSurface();
  const QelCrvLimits profileLimits = rails.profile->GetCurveLimits(0);
  const QelCrvLimits guideLimits = rails.guide1->GetCurveLimits(0);
  std::vector<QelCrvParam> ps, gs;
  for (int k = 0; k < 20; ++k) {
    ps.emplace_back((k % 5) / 4.0, profileLimits);
    gs.emplace_back((k / 5) / 3.0 * 0.9 + 0.05, guideLimits);
  }
  ps.emplace_back(0.0, profileLimits);
  gs.emplace_back(0.0, guideLimits);
  std::vector<QelSurParam> out(ps.size());
  piece->GetEquivalentPoints(int(ps.size()), ps.data(), gs.data(), out.data());
  for (size_t n = 0; n + 1 < ps.size(); ++n) {
    EXPECT_LT(OffTheSweep(surface->EvalPoint(out[n])), 2e-3) << n;
  }
  EXPECT_LT(surface->EvalPoint(out.back()).DistanceTo(QelMathPoint(0, 0, 0)), 1e-9);

  QelPCurve* meridian = piece->CreateMeridianPCurve(profileLimits, QelCrvParam(0.5, guideLimits));
  ASSERT_NE(meridian, nullptr);
  const QelCrvLimits limits = meridian->GetLimits();
  for (int k = 0; k <= 10; ++k) {
    const QelMathPoint p = meridian->EvalPoint(QelCrvParam(k / 10.0, limits));
    EXPECT_LT(OffTheSweep(p), 2e-3) << k;
  }
}

// Mode 1 (the default) places the profile in the local frame at the start; the same closed form.
TEST_F(BiRailTest, TheBasicSkillRunsAtCreationAndTheCopyRunsToo) {
  Rails rails = MakeRails(1.0);
  std::unique_ptr<QelBiRailSweep> sweep(
      CreateBiRailSweep(factory, rails.guides, rails.profile.Get(), QelSkillBasic));
  EXPECT_LT(Worst(sweep.get(), OffTheSweep), 1e-3);
  EXPECT_NE(sweep->GetMovingFrame(), nullptr);
  // The copy has no positioning of its own until it is given a mode.
  std::unique_ptr<QelBiRailSweep> copy(CreateBiRailSweep(sweep.get(), QelSkillAdvanced));
  copy->SetPositioningMode(1);
  copy->Run();
  EXPECT_LT(Worst(copy.get(), OffTheSweep), 1e-3);

  std::unique_ptr<QelBiRailSweep> unrun(
      CreateBiRailSweep(factory, rails.guides, rails.profile.Get(), 1, QelSkillAdvanced));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    std::unique_ptr<QelBiRailSweep> never(CreateBiRailSweep(unrun.get(), QelSkillAdvanced));
  }));
  EXPECT_TRUE(ResultSurfaces(unrun.get()).empty());
}

TEST_F(BiRailTest, MissingInputsNameTheInterfaceAndTheType) {
  Rails rails = MakeRails(1.0);
  ObjectCountCheck unchanged(factory);
  const auto parameters = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const QelFrFOpeInputError& error) {
      if (error.GetId() != 0x20003) return std::string("code");
      return std::string(error.GetParameter(1)) + "/" + error.GetParameter(2);
    }
    return std::string("nothing");
  };
  EXPECT_EQ(parameters([&] {
              CreateBiRailSweep(nullptr, rails.guides, rails.profile.Get(), 1, QelSkillBasic);
            }),
            "QelBiRailSweep/QelGeoFactory");
  EXPECT_EQ(
      parameters([&] { CreateBiRailSweep(factory, rails.guides, nullptr, 1, QelSkillBasic); }),
      "QelBiRailSweep/QelFrFCompositeCurve");
  EXPECT_EQ(
      parameters([&] { CreateBiRailSweep(factory, nullptr, rails.profile.Get(), QelSkillBasic); }),
      "QelBiRailSweep/QelFrFCompositeCurve");
  EXPECT_EQ(parameters([&] { CreateBiRailSweep(nullptr, QelSkillBasic); }),
            "QelBiRailSweep/QelBiRailSweep");

  // A null guide inside the array reaches the build, which reports it, contacts checked or not.
  for (const int missing : {0, 1}) {
    for (const int mode : {1, 5}) {
      SCOPED_TRACE(testing::Message() << "guide " << missing << " mode " << mode);
      QelFrFCompositeCurve* guides[2] = {rails.guides[0], rails.guides[1]};
      guides[missing] = nullptr;
      EXPECT_THROW(CreateBiRailSweep(factory, guides, rails.profile.Get(), mode, QelSkillBasic),
                   QelVyrNullError);
    }
  }
}

// A run that raises inside the factory leaves nothing behind: the operator is deleted.
TEST_F(BiRailTest, ContactFailuresRaiseFromTheFactoryAndLeaveNothing) {
  const QelMathPoint origin(0, 0, 0);
  struct Case {
    const char* name;
    std::vector<QelMathPoint> poles;
    const QelMathPoint* guide2Start;
    const char* message;
  };
  for (const Case& c : {Case{"off guide 2",
                             {{0, 0, 0}, {0, 10, 10}, {0, 19.9, 0}},
                             nullptr,
                             "GeoOpInSweepClosedProfile_ERR_3010"},
                        Case{"both guides met at one point",
                             {{0, 0, 0}, {0, 10, 10}, {0, 20, 0}},
                             &origin,
                             "GeoOpInLoftIdenticalGuides_ERR_3009"},
                        Case{"tangent to guide 1",
                             {{0, 0, 0}, {5, 0, 0}, {0, 20, 0}},
                             nullptr,
                             "GeoOpInSweepDegeneratedSurface_ERR_3014"}}) {
    SCOPED_TRACE(c.name);
    Rails rails = MakeRails(1.0, c.poles, c.guide2Start);
    ObjectCountCheck unchanged(factory);
    std::string raised = "nothing";
    try {
      CreateBiRailSweep(factory, rails.guides, rails.profile.Get(), 5, QelSkillBasic);
    } catch (const QelGeoOpInError& error) {
      raised = error.GetMsgId();
      EXPECT_STREQ(error.GetMsgCatalog(), "QelGeometricOperators");
    }
    EXPECT_EQ(raised, c.message);
  }
}

// A positioning mode that no positioning has, given at creation, is refused before anything is
// made: kept, it placed the profile as mode 4 does and skipped the contact check, so that a profile
// off guide 2 was swept as success. The setter ignores a mode above 5 and refuses a negative one;
// both leave the mode as it was.
TEST_F(BiRailTest, APositioningModeOutsideZeroToFiveIsRefused) {
  Rails offGuide2 = MakeRails(1.0, {{0, 0, 0}, {0, 10, 10}, {0, 19.9, 0}});
  for (const int mode : {6, 7, -1, -5}) {
    SCOPED_TRACE(mode);
    ObjectCountCheck unchanged(factory);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      std::unique_ptr<QelBiRailSweep> sweep(CreateBiRailSweep(
          factory, offGuide2.guides, offGuide2.profile.Get(), mode, QelSkillBasic));
    }));
  }
  Rails rails = MakeRails(1.0);
  std::unique_ptr<QelBiRailSweep> sweep(
      CreateBiRailSweep(factory, rails.guides, rails.profile.Get(), 1, QelSkillAdvanced));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { sweep->SetPositioningMode(-1); }));
  sweep->SetPositioningMode(6);
  sweep->Run();
  EXPECT_LT(Worst(sweep.get(), OffTheSweep), 1e-3);
}

// A profile that uses one curve twice in a row is packed; the operator owns the packed chain.
TEST_F(BiRailTest, APackedProfileBelongsToTheOperator) {
  Rails rails = MakeRails(1.0);
  QelCurve* arc = Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}});
  const double end = arc->GetLimits().GetHighValue();
  const QelChainRef profile = QelChainRef::Adopt(CreateCompositeCurve(
      2, std::vector<QelCurve*>(2, arc).data(),
      std::vector<QelCrvLimits>{QelCrvLimits(0.0, 0.4 * end, arc->GetParamReference()),
                                QelCrvLimits(0.4 * end, end, arc->GetParamReference())}
          .data(),
      std::vector<int>{1, 1}.data(), nullptr));
  ObjectCountCheck unchanged(factory);
  std::unique_ptr<QelBiRailSweep> sweep(
      CreateBiRailSweep(factory, rails.guides, profile.Get(), 1, QelSkillBasic));
  EXPECT_LT(Worst(sweep.get(), OffTheSweep), 1e-3);
  EXPECT_EQ(sweep->GetProfileOrientation(), 1);
}

// Under the bi-rail override, the guides are matched through their joints: guides of three
// curves each sweep as the rails do, and guides of different curve counts are refused.
TEST_F(BiRailTest, ImposedPointsCouplingMatchesTheJoints) {
  CreateFrFOpeZAP()->biRailFlag = true;
  QelScopeExit noRecord([] { DeleteCurrentFrFOpeZAP(); });
  QelChainRef guide1 = Polyline(factory, config, {{0, 0, 0}, {30, 0, 0}, {55, 0, 0}, {100, 0, 0}});
  QelChainRef guide2 =
      Polyline(factory, config, {{0, 20, 0}, {30, 26, 0}, {55, 31, 0}, {100, 40, 0}});
  QelChainRef twoCurves = Polyline(factory, config, {{0, 20, 0}, {40, 28, 0}, {100, 40, 0}});
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);

  QelFrFCompositeCurve* matched[2] = {guide1.Get(), guide2.Get()};
  std::unique_ptr<QelBiRailSweep> sweep(
      CreateBiRailSweep(factory, matched, profile.Get(), 1, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(config);
  sweep->Run();
  EXPECT_LT(Worst(sweep.get(), OffTheSweep), 1e-3);

  QelFrFCompositeCurve* unmatched[2] = {guide1.Get(), twoCurves.Get()};
  std::unique_ptr<QelBiRailSweep> refused(
      CreateBiRailSweep(factory, unmatched, profile.Get(), 1, QelSkillAdvanced));
  EXPECT_THROW(refused->Run(), QelError);
}

}  // namespace
}  // namespace galvorn
