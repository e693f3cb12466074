#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/canonic_recognition.h"
#include "galvorn/sweep/operator/extruded_sweep_factories.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

using sample_chains::Of;
using sample_chains::Polyline;

/// The rails: guide 1 along x, guide 2 spreading from 20 to 40 in y, and a quadratic profile
/// across them, (0, 20s, 20s(1 - s)). The sweep is S(x, s) = (x, 20ks, 20ks(1 - s)) with
/// k = 1 + x / 100: a point lies on it when |z| = y (1 - y / (20k)).
class RailsTest : public GeometryTest {
 protected:
  ~RailsTest() override {
    engine.reset();
    Remove(multiShape);
    Remove(shape);
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
  }

  void Build(QelFrFCompositeCurve* profileChain) {
    frame = CreateOrthoMovingFrame(owner, guide1.Get(), 1);
    QelFrFCompositeCurve* chains[2] = {guide1.Get(), guide2.Get()};
    guides = CreateSetOfGuides(owner, 2, chains, 2, chains, 0, nullptr);
    QelList<QelFrFCompositeCurve*> list{guide1.Get(), guide2.Get()};
    coupling = CreateIntersectCoupling(owner, &list, frame, 1);
    baseCurves = CreateSetOfBaseCurves(owner, 1, &profileChain, 0);
    // The profile stands where it touches guide 1, in the axis of the rails there: first along
    // the chord to guide 2, second across it from the frame's tangent.
    QelMathAxis start;
    frame->GetAxisSystem(0.0, start);
    const QelMathVector chord = QelMathVector(0, 20, 0).Normalized();
    const QelMathVector across = start.GetThirdDirection().Cross(chord).Normalized();
    start.SetRawDirections(chord, across, chord.Cross(across));
    start.SetOrigin(QelMathPoint(0, 0, 0));
    baseCurves->SetProfileAxis(0, &start);
    shape = CreateBiRailShape(factory, config, guides, baseCurves, frame, coupling, nullptr);
    multiShape =
        CreateBiRailMultiShape(factory, config, guides, baseCurves, frame, coupling, nullptr);
    // The sections scale with the distance of the rails.
    shape->SetShapeOptionB(1);
    multiShape->SetShapeOptionB(1);
    engine = std::make_unique<QelGeneralizedSweepSurfaceCx2>(factory, shape, nullptr);
    engine->SetSoftwareConfiguration(config);
    engine->SetShape(shape);
    engine->SetMultiShape(multiShape);
    engine->CreateExtrudedSweeps(guide1.Get(), profileChain, nullptr);
  }

  QelCurve* Bezier(const std::vector<QelMathPoint>& poles,
                   const std::vector<double>& weights = {}) {
    return factory->CreateNurbsCurve(QelKnotVector(2), !weights.empty(),
                                     std::span<const QelMathPoint>(poles),
                                     weights.empty() ? nullptr : weights.data());
  }

  static double OffTheSweep(const QelMathPoint& p) {
    const double k = 1 + p.GetX() / 100;
    return std::fabs(std::fabs(p.GetZ()) - p.GetY() * (1 - p.GetY() / (20 * k)));
  }

  /// The largest distance of a grid of `samples` by `samples` points of the surface, its limits
  /// included, from the closed form.
  static double WorstOffTheSweep(const QelSurface& surface, int samples = 30) {
    double u0, v0, u1, v1;
    surface.GetLimits().GetExtremities(u0, v0, u1, v1);
    double worst = 0.0;
    for (int i = 0; i < samples; ++i) {
      for (int j = 0; j < samples; ++j) {
        const QelSurParam param(u0 + (u1 - u0) * i / (samples - 1),
                                v0 + (v1 - v0) * j / (samples - 1));
        worst = std::max(worst, OffTheSweep(surface.EvalPoint(param)));
      }
    }
    return worst;
  }

  QelFrFObject owner{factory, config};
  QelChainRef guide1 = Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef guide2 = Polyline(factory, config, {{0, 20, 0}, {100, 40, 0}});
  QelFrFMovingFrame* frame = nullptr;
  QelFrFSetOfGuides* guides = nullptr;
  QelFrFCoupling* coupling = nullptr;
  QelFrFSetOfBaseCurves* baseCurves = nullptr;
  QelFrFSweepShape* shape = nullptr;
  QelFrFSweepShape* multiShape = nullptr;
  std::unique_ptr<QelGeneralizedSweepSurfaceCx2> engine;
};

TEST_F(RailsTest, OneExtrudedPieceFollowsTheClosedForm) {
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
  Build(profile.Get());
  engine->Run();
  engine->BeginningSweep();
  EXPECT_FALSE(engine->NextSweep());
  EXPECT_EQ(engine->GetNumberOfExtrudedSweeps(), 1);
  engine->BeginningExtrudedSweep();
  ASSERT_TRUE(engine->NextExtrudedSweep());
  ASSERT_EQ(engine->GetNumberOfExtrudedSurfaces(), 1);
  QelExtrudedSweepSurface* piece = engine->GetExtrudedSurfaces()[0];
  auto* surface = dynamic_cast<QelSweepSurface*>(piece->GetSweepSurface());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetNurbsSurface()->GetKnotVectorU()->GetDegree(), 5);
  EXPECT_LT(WorstOffTheSweep(*surface), 1e-3);
  EXPECT_FALSE(engine->NextExtrudedSweep());

  const int afterFirst = factory->GetNumberOfObjects();
  int dumped = 0;
  QelCX_NVyr::Activate("SurfaceSweep", [&](const QelList<QelGeometry*>& objects, const char*) {
    dumped += objects.Size();
  });
  QelScopeExit deactivate([] { QelCX_NVyr::Activate("SurfaceSweep", nullptr); });
  engine->Run();
  EXPECT_EQ(factory->GetNumberOfObjects(), afterFirst);
  EXPECT_EQ(dumped, 1);  // the one sweep surface of the run
}

// "QelSweepToNurbsInterpolation" set to 3: the first Run converts quintically (the switch is read
// after the cubic test), the next ones on a common knot vector through the sections, with the
// end tangents of the marching. The sections of the rails move linearly along the guide, so the
// cubic is as close to the closed form as the quintic. The switch is read once a process.
TEST_F(RailsTest, TheInterpolationSwitchTurnsLaterRunsCubic) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto runTwice = [&] {
    setenv("QelSweepToNurbsInterpolation", "3", 1);
    QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
    Build(profile.Get());
    int degrees[2] = {0, 0};
    double worst = 0.0;
    for (int& degree : degrees) {
      engine->Run();
      engine->BeginningExtrudedSweep();
      if (!engine->NextExtrudedSweep()) std::exit(2);
      auto* surface =
          dynamic_cast<QelSweepSurface*>(engine->GetExtrudedSurfaces()[0]->GetSweepSurface());
      if (surface == nullptr) std::exit(3);
      degree = surface->GetNurbsSurface()->GetKnotVectorU()->GetDegree();
      worst = std::max(worst, WorstOffTheSweep(*surface));
    }
    std::exit(degrees[0] == 5 && degrees[1] == 3 && worst < 1e-3 ? 0 : 1);
  };
  EXPECT_EXIT(runTwice(), testing::ExitedWithCode(0), "");
}

// "QelVyrSweepResultTolerance" replaces the engine's result tolerance only with a finite positive
// number; any other text leaves the engine's own, and the sweep still lies on the rails' closed
// form. Each row runs in a process of its own, as the switch is read once a process.
TEST_F(RailsTest, TheResultToleranceSwitchTakesOnlyAPositiveNumber) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto runWith = [&](const char* text, double expected) {
    setenv("QelVyrSweepResultTolerance", text, 1);
    QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
    Build(profile.Get());
    engine->SetResultTolerance(0.002);
    engine->Run();
    engine->BeginningExtrudedSweep();
    if (!engine->NextExtrudedSweep()) std::exit(2);
    auto* surface =
        dynamic_cast<QelSweepSurface*>(engine->GetExtrudedSurfaces()[0]->GetSweepSurface());
    if (surface == nullptr) std::exit(3);
    if (WorstOffTheSweep(*surface) > 0.002) std::exit(4);
    std::exit(engine->GetResultTolerance() == expected ? 0 : 5);
  };
  for (const char* text : {"nan", "inf", "-0.01", "0", "abc", "0.01mm", ""}) {
    EXPECT_EXIT(runWith(text, 0.002), testing::ExitedWithCode(0), "") << '"' << text << '"';
  }
  // A number is still taken, blanks and all.
  EXPECT_EXIT(runWith(" 0.0015 ", 0.0015), testing::ExitedWithCode(0), "");
}

/// The point that the sweep of the rails makes from the profile parameter s at x.
QelMathPoint OnRails(double x, double s) {
  const double k = 1 + x / 100;
  return {x, 20 * k * s, 20 * k * s * (1 - s)};
}

TEST_F(RailsTest, TracedPairsLandOnTheirPointsAndTheCachesFollowANewSurface) {
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
  Build(profile.Get());
  engine->Run();
  engine->BeginningExtrudedSweep();
  ASSERT_TRUE(engine->NextExtrudedSweep());
  QelExtrudedSweepSurface* piece = engine->GetExtrudedSurfaces()[0];
  QelSurface* sweep = piece->GetSweepSurface();
  ASSERT_NE(sweep, nullptr);
  const QelCrvLimits profileLimits = profile->GetCurveLimits(0);
  const QelCrvLimits guideLimits = guide1->GetCurveLimits(0);

  std::vector<QelCrvParam> ps, gs;
  std::vector<QelMathPoint> expected;
  for (int n = 0; n < 20; ++n) {
    const double s = 0.05 + 0.9 * ((n * 7) % 20) / 19.0, x = 3 + 4.6 * n;
    ps.emplace_back(s, profileLimits);
    gs.emplace_back(x / 100, guideLimits);
    expected.push_back(OnRails(guide1->GetCurve(0)->EvalPoint(gs.back()).GetX(), s));
  }
  std::vector<QelSurParam> out(20), again(20);
  piece->GetEquivalentPoints(20, ps.data(), gs.data(), out.data());
  for (int n = 0; n < 20; ++n) {
    EXPECT_LT(sweep->EvalPoint(out[n]).DistanceTo(expected[n]), 2e-3) << n;
  }
  piece->GetEquivalentPoints(20, ps.data(), gs.data(), again.data());
  for (int n = 0; n < 20; ++n) EXPECT_EQ(again[n], out[n]) << n;

  // The corners of the limits give the corners of the sweep surface.
  double u0, v0, u1, v1;
  sweep->GetLimits().GetExtremities(u0, v0, u1, v1);
  const QelCrvParam cp[4] = {profileLimits.GetLow(), profileLimits.GetHigh(),
                             profileLimits.GetLow(), profileLimits.GetHigh()};
  const QelCrvParam cg[4] = {guideLimits.GetLow(), guideLimits.GetLow(), guideLimits.GetHigh(),
                             guideLimits.GetHigh()};
  QelSurParam corners[4];
  piece->GetEquivalentPoints(4, cp, cg, corners);
  const QelSurParam truth[4] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(corners[c], truth[c]) << c;

  // A profile position beyond the limits raises, and leaves nothing behind.
  {
    ObjectCountCheck nothingLeft(factory);
    const QelCrvParam beyond(1.5, profileLimits), inside(0.5, guideLimits);
    QelSurParam ignored;
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { piece->GetEquivalentPoints(1, &beyond, &inside, &ignored); }));
  }

  // A copy of the surface whose u runs twice as fast: the answers follow the copy.
  auto* nurbs = dynamic_cast<QelSweepSurface*>(sweep)->GetNurbsSurface();
  const QelKnotVector doubled(*nurbs->GetKnotVectorU(), 2.0, 0.0);
  QelNurbsSurface* fast =
      factory->CreateNurbsSurface(doubled, *nurbs->GetKnotVectorV(), nurbs->IsRational(),
                                  nurbs->GetControlPoints(), nurbs->GetWeights());
  QelSweepSurface* copy = factory->CreateSweepSurface(fast);
  factory->Remove(fast, 0);
  piece->SetSweepSurface(copy);
  piece->GetEquivalentPoints(20, ps.data(), gs.data(), out.data());
  for (int n = 0; n < 20; ++n) {
    EXPECT_LT(copy->EvalPoint(out[n]).DistanceTo(expected[n]), 2e-3) << n;
  }

  // The meridian at x = 37 stays on the section there.
  const QelCrvParam at37(0.37, guideLimits);
  QelPCurve* meridian = piece->CreateMeridianPCurve(profileLimits, at37);
  ASSERT_NE(meridian, nullptr);
  const QelCrvLimits limits = meridian->GetLimits();
  for (int j = 0; j <= 10; ++j) {
    const QelMathPoint p = meridian->EvalPoint(QelCrvParam(j / 10.0, limits));
    const double k = 1 + 37.0 / 100, s = p.GetY() / (20 * k);
    EXPECT_LT(p.DistanceTo(OnRails(37, s)), 2e-3) << j;
  }
}

TEST_F(RailsTest, PlanarSweepsGetAPlaneAndOthersNone) {
  {
    QelChainRef segment =
        Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 20, 0))}, config);
    Build(segment.Get());
    engine->SetPlanesDetection(true);
    engine->Run();
    engine->BeginningExtrudedSweep();
    ASSERT_TRUE(engine->NextExtrudedSweep());
    QelExtrudedSweepSurface* piece = engine->GetExtrudedSurfaces()[0];
    auto* plane = dynamic_cast<QelPlane*>(piece->GetSupportSurface());
    ASSERT_NE(plane, nullptr);
    EXPECT_NEAR(std::fabs(plane->GetPlane().GetNormal().GetZ()), 1.0, 1e-12);
    EXPECT_LT(std::fabs(plane->GetPlane().SignedDistanceTo(QelMathPoint(3, 4, 0))), 1e-9);
    int regular, linear, ornProfile, ornGuide;
    unsigned char swap;
    QelMathTransformation2D* map = nullptr;
    piece->GetParametrization(regular, linear, ornProfile, ornGuide, swap, map);
    delete map;
    EXPECT_EQ(regular, 0);
  }
  engine.reset();
  Remove(multiShape), Remove(shape), Remove(coupling), Remove(frame), Remove(baseCurves),
      Remove(guides);
  guide2 = Polyline(factory, config, {{0, 20, 0}, {100, 40, 30}});
  QelChainRef segment =
      Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 20, 0))}, config);
  Build(segment.Get());
  engine->SetPlanesDetection(true);
  engine->Run();
  engine->BeginningExtrudedSweep();
  ASSERT_TRUE(engine->NextExtrudedSweep());
  EXPECT_EQ(engine->GetExtrudedSurfaces()[0]->GetSupportSurface(), nullptr);
}

// The fitting road: a rational arc between two parallel rails sweeps a cylinder, which the
// fitted surfaces follow only when they keep the weights of the arc.
TEST_F(RailsTest, FittedSurfacesKeepTheWeightsOfARationalProfile) {
  QelFrFOpeZAP* record = CreateFrFOpeZAP();
  record->sweepEngineNumber = 1;
  QelScopeExit deleteRecord([] { DeleteCurrentFrFOpeZAP(); });
  guide2 = Polyline(factory, config, {{0, 20, 0}, {100, 20, 0}});
  const double w = std::sqrt(0.5);
  QelChainRef arc = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}}, {1, w, 1})}, config);
  Build(arc.Get());
  engine->Run();
  engine->BeginningExtrudedSweep();
  ASSERT_TRUE(engine->NextExtrudedSweep());
  QelSurface* surface = engine->GetExtrudedSurfaces()[0]->GetSweepSurface();
  ASSERT_NE(surface, nullptr);
  double u0, v0, u1, v1;
  surface->GetLimits().GetExtremities(u0, v0, u1, v1);
  double worst = 0.0;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      const QelMathPoint p = surface->EvalPoint({u0 + (u1 - u0) * i / 29, v0 + (v1 - v0) * j / 29});
      const double radial = std::hypot(p.GetY() - 10, p.GetZ() + 10);
      worst = std::max(worst, std::fabs(radial - 10 * std::sqrt(2.0)));
    }
  }
  EXPECT_LT(worst, 1e-3);
}

/// The distance of a point to the line y = 10, z = -10.
double ToAxis(const QelMathPoint& p) { return std::hypot(p.GetY() - 10, p.GetZ() + 10); }

TEST_F(RailsTest, AMarchedArcBetweenParallelRailsGetsItsCylinder) {
  guide2 = Polyline(factory, config, {{0, 20, 0}, {100, 20, 0}});
  QelChainRef arc =
      Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}}, {1, std::sqrt(0.5), 1})}, config);
  Build(arc.Get());
  engine->SetCanonicSurfacesDetection(true);
  engine->Run();
  engine->BeginningExtrudedSweep();
  ASSERT_TRUE(engine->NextExtrudedSweep());
  QelExtrudedSweepSurface* piece = engine->GetExtrudedSurfaces()[0];
  auto* cylinder = dynamic_cast<QelAxialSurface*>(piece->GetSupportSurface());
  ASSERT_NE(cylinder, nullptr);
  EXPECT_TRUE(cylinder->IsATypeOf(QelCylinderType));
  EXPECT_NEAR(cylinder->GetRadius(), 10 * std::sqrt(2.0), 1e-3);
  EXPECT_LT(ToAxis(cylinder->GetAxis().GetOrigin()), 1e-3);
  EXPECT_NEAR(std::fabs(cylinder->GetAxis().GetThirdDirection().GetX()), 1.0, 1e-6);

  // The corners traced onto the support are the corners of the sweep surface.
  QelSurface* sweep = piece->GetSweepSurface();
  const QelCrvLimits p = arc->GetCurveLimits(0), g = guide1->GetCurveLimits(0);
  const QelCrvParam cp[4] = {p.GetLow(), p.GetHigh(), p.GetLow(), p.GetHigh()};
  const QelCrvParam cg[4] = {g.GetLow(), g.GetLow(), g.GetHigh(), g.GetHigh()};
  QelSurParam onSupport[4];
  piece->GetEquivalentPoints(4, cp, cg, onSupport);
  double u0, v0, u1, v1;
  sweep->GetLimits().GetExtremities(u0, v0, u1, v1);
  const QelSurParam corners[4] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_LT(cylinder->EvalPoint(onSupport[c]).DistanceTo(sweep->EvalPoint(corners[c])),
              factory->GetResolution(0))
        << c;
  }

  // A recorded run of the detector replays to a cylinder of the same radius.
  QelTopData data(config);
  QelSweepCanonicSurfaceDetector detector(factory, &data);
  detector.Setup(sweep, 11);
  QelVyrReplayRecord::Start();
  detector.Run();
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  auto* found = dynamic_cast<QelAxialSurface*>(detector.GetCanonicalSurface());
  ASSERT_NE(found, nullptr);
  QelVyrReplayer replayer(records[0]);
  auto* replayed = dynamic_cast<QelSweepCanonicSurfaceDetector*>(replayer.Load());
  ASSERT_NE(replayed, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  auto* again = dynamic_cast<QelAxialSurface*>(replayed->GetCanonicalSurface());
  ASSERT_NE(again, nullptr);
  EXPECT_NEAR(again->GetRadius(), found->GetRadius(), 1e-9);
}

TEST_F(RailsTest, TheEngineAnswersItsServicesBeforeAndAfterARun) {
  QelGeneralizedSweepSurfaceCx2 bare(factory, nullptr, nullptr);
  EXPECT_FALSE(bare.NextSweep());
  EXPECT_TRUE(bare.IsAKindOf("QelGeneralizedSweepSurface"));
  EXPECT_FALSE(bare.IsAKindOf("QelBiRailSweep"));
  {
    ObjectCountCheck nothingMade(factory);
    bare.Run();  // no shape, no result
  }
  QelRawCollint connexions{2, 3};
  bare.SetExtrapolatedConnexions(&connexions);
  ASSERT_NE(bare.GetExtrapolatedConnexions(), nullptr);
  bare.SetExtrapolatedConnexions(nullptr);
  EXPECT_EQ(bare.GetExtrapolatedConnexions(), nullptr);
  QelRawColldouble a{1}, b{1}, c{1}, d{1};
  bare.GetInfoUnTwist(a, b, c, d);
  EXPECT_TRUE(a.IsEmpty() && b.IsEmpty() && c.IsEmpty() && d.IsEmpty());

  // In split mode a sweep without C1 break is processed in the first pass.
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
  Build(profile.Get());
  engine->SetSplitMode(1);
  engine->SetTwistDetection(true);
  engine->SetWrapMode(1);
  engine->Run();
  engine->BeginningExtrudedSweep();
  ASSERT_TRUE(engine->NextExtrudedSweep());
  QelExtrudedSweepSurface* piece = engine->GetExtrudedSurfaces()[0];
  EXPECT_NE(piece->GetSweepSurface(), nullptr);
  int twisted = 1, wrapped = 1;
  piece->IsTwisted(0, twisted, wrapped, static_cast<QelSurface**>(nullptr));
  EXPECT_EQ(twisted, 0);
  EXPECT_EQ(wrapped, 0);
  engine->GetInfoUnTwist(a, b, c, d);
  EXPECT_TRUE(a.IsEmpty());
  QelRawColldouble breaks;
  engine->GetNonC2Parameters(breaks);
  EXPECT_TRUE(breaks.IsEmpty());
}

TEST_F(RailsTest, DomainGuardedQueriesLeaveTheCurrentDomainAsItWas) {
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
  Build(profile.Get());
  multiShape->SetCurrentDomain(-1);
  const int before = multiShape->GetCurrentDomain();
  QelMathTransformation two, three;
  ASSERT_TRUE(engine->GetTransformation(0.4, two));
  ASSERT_TRUE(engine->GetTransformation(0.4, three, nullptr));
  EXPECT_EQ(multiShape->GetCurrentDomain(), before);
  const QelMathPoint start(0, 20, 0);
  EXPECT_EQ(two * start, three * start);
  // The placement at w carries the profile onto the rails there.
  const QelMathPoint onGuide2 = three * start;
  EXPECT_NEAR(onGuide2.GetY(), 20 + 0.2 * onGuide2.GetX(), 1e-6);
  QelCurve** profiles = engine->GetAllProfiles(0.4, factory);
  ASSERT_NE(profiles, nullptr);
  EXPECT_EQ(multiShape->GetCurrentDomain(), before);
  delete[] profiles;
}

TEST_F(RailsTest, ACheckerGetsTheGridAndIsDeletedWhenAPieceHasNoSurface) {
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
  Build(profile.Get());
  QelFrFCompositeCurve* rails[2] = {guide1.Get(), guide2.Get()};
  QelFrFCompositeCurve* profiles[1] = {profile.Get()};
  int orientation[1] = {1};
  // Before the Run no piece has a sweep surface.
  auto* early = new QelFrFSweepChecker(factory, 2, rails, 1, profiles, orientation, 1, 0, 0,
                                       nullptr, 0, 0, nullptr, config);
  engine->ApplyCheckerOptions(early);
  try {
    engine->FillSweepChecker(early);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
  }
  EXPECT_EQ(engine->GetSweepChecker(), nullptr);

  engine->Run();
  QelFrFSweepChecker checker(factory, 2, rails, 1, profiles, orientation, 1, 0, 0, nullptr, 0, 0,
                             nullptr, config);
  engine->FillSweepChecker(&checker);
  EXPECT_EQ(engine->GetSweepChecker(), &checker);
}

// A previous surface list whose counts fit the domains but which holds a null surface is dropped,
// as one that does not fit: reused, the null left a piece without surface while the Run raised
// nothing. The domain is marched again.
TEST_F(RailsTest, APreviousSurfaceListHoldingANullIsDropped) {
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
  Build(profile.Get());
  engine->SetPreviousSurfaces(QelListPtrQelSurface{nullptr}, QelRawCollint{0});
  engine->Run();
  engine->BeginningExtrudedSweep();
  ASSERT_TRUE(engine->NextExtrudedSweep());
  ASSERT_EQ(engine->GetNumberOfExtrudedSurfaces(), 1);
  const QelSurface* surface = engine->GetExtrudedSurfaces()[0]->GetSweepSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_LT(WorstOffTheSweep(*surface, 20), 1e-3);
}

/// Pieces made by a factory, chained as the engine's extruded sweeps, with every domain exact.
QelExtrudedSweepSurfaceResult* ExactChain(QelExtrudedSweepSurface** pieces, int count) {
  return new QelExtrudedSweepSurfaceResult(pieces, count);
}

TEST_F(RailsTest, ASelfIntersectingConeIsRaisedAfterTheRunOrMarkedTwisted) {
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
  QelChainRef cone =
      Of({factory->CreateLine(QelMathPoint(-5, 0, -3), QelMathPoint(5, 0, 3))}, config);
  QelChainRef circle =
      Of({factory->CreateCircle(30, QelMathPlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ), 0,
                                QelPIBY2)},
         config);
  for (int untwist : {0, 1}) {
    Build(profile.Get());
    QelMathTransformation identity;
    QelMathAxis axis;
    QelExtrudedSweepSurface** pieces = CreateExtrudedSweepSurfaceByCircle(
        factory, config, cone.Get(), circle.Get(), 0, 0, &identity, axis);
    ASSERT_NE(pieces, nullptr);
    engine->SetExtrudedSweeps(ExactChain(pieces, 1));
    int exact[1] = {1};
    engine->SetCanonicDomains(exact);
    engine->SetTwistDetection(true);
    engine->SetUnTwistMode(untwist);
    if (untwist == 0) {
      try {
        engine->Run();
        ADD_FAILURE() << "no error";
      } catch (const QelGeoObInError& error) {
        EXPECT_STREQ(error.GetMsgId(), "GeoObInConeSelfIntersecting_ERR_1100");
      }
    } else {
      engine->Run();
      int twisted = 0, second = 0;
      pieces[0]->IsTwisted(0, twisted, second, static_cast<QelSurface**>(nullptr));
      EXPECT_EQ(twisted, 1);
      // The twisted piece is recorded for the caller's untwisting.
      QelRawColldouble frameStarts, frameEnds, surfaceStarts, surfaceEnds;
      engine->GetInfoUnTwist(frameStarts, frameEnds, surfaceStarts, surfaceEnds);
      EXPECT_EQ(frameStarts.Size(), 1);
      EXPECT_EQ(surfaceEnds.Size(), 1);
    }
    engine->SetCanonicDomains(nullptr);
    engine.reset();
    Remove(multiShape), Remove(shape), Remove(coupling), Remove(frame), Remove(baseCurves),
        Remove(guides);
  }
}

}  // namespace
}  // namespace galvorn
