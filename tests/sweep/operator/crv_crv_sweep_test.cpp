#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_solver.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/crv_crv_sweep.h"

namespace galvorn {
namespace {

class CrvCrvSweepTest : public GeometryTest {
 protected:
  /// The guide (0, 0, 0)-(100, 0, 0).
  QelChainRef Guide() {
    return sample_chains::Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(100, 0, 0))},
                             config);
  }

  /// A cubic Bézier in the plane x = `x`, starting on the guide; `bulge` tells the profiles apart.
  QelChainRef Profile(double x, double bulge) {
    const double knots[] = {0.0, 1.0};
    const int multiplicities[] = {4, 4};
    const QelKnotVector vector(3, 0, 2, knots, multiplicities);
    const std::vector<QelMathPoint> poles = {{x, 0, 0}, {x, 5, bulge}, {x, 10, bulge}, {x, 15, 0}};
    return sample_chains::Of({factory->CreateNurbsCurve(vector, false, poles)}, config);
  }

  /// The guide (0, 0, 0)-(100, 0, 0) as two p-lines, split at x = 45, on the floor z = 0.
  QelChainRef FloorGuide() {
    const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
    QelMathGridOfPoints poles(2, 2);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(-20 + 140.0 * i, -30 + 60.0 * j, 0);
    QelNurbsSurface* floor = factory->CreateNurbsSurface(knots, knots, false, poles);
    const auto at = [](double x) { return QelSurParam((x + 20) / 140.0, 0.5); };
    QelPCurve* halves[] = {factory->CreatePLine(at(0), at(45), floor),
                           factory->CreatePLine(at(45), at(100), floor)};
    QelCrvLimits limits[2];
    halves[0]->GetLimits(limits[0]);
    halves[1]->GetLimits(limits[1]);
    int orientations[] = {1, 1};
    int sides[] = {1, 1};
    return QelChainRef::Adopt(
        QelInternalCreateCompositeCurve(2, limits, orientations, sides, nullptr, nullptr, halves));
  }

  /// The sweep surfaces of the sweep's results.
  static std::vector<QelSurface*> Surfaces(QelCrvCrvSweep* sweep) {
    std::vector<QelSurface*> surfaces;
    sweep->BeginningExtrudedSweep();
    while (sweep->NextExtrudedSweep()) {
      QelExtrudedSweepSurface** pieces = sweep->GetExtrudedSurfaces();
      for (int k = 0; k < sweep->GetNumberOfExtrudedSurfaces(); ++k)
        if (QelSurface* surface = pieces[k]->GetSweepSurface(1)) surfaces.push_back(surface);
    }
    return surfaces;
  }

  /// The largest distance from 50 samples of each curve of `chain` to the surfaces of the sweep's
  /// results.
  double Deviation(QelCrvCrvSweep* sweep, QelFrFCompositeCurve* chain) {
    const std::vector<QelSurface*> surfaces = Surfaces(sweep);
    if (surfaces.empty()) return 1e30;
    double worst = 0.0;
    for (int c = 0; c < chain->GetNumberOfCurves(); ++c) {
      QelCurve* curve = chain->GetCurve(c);
      const QelCrvLimits limits = chain->GetCurveLimits(c);
      for (int i = 0; i < 50; ++i) {
        const QelMathPoint point = curve->EvalPoint(QelCrvParam(i / 49.0, limits));
        double best = 1e30;
        for (QelSurface* surface : surfaces) {
          std::unique_ptr<QelDistanceMinPtSur> distance(
              QelCreateDistanceMin(factory, config, point, surface));
          if (distance->HasSolution()) best = std::min(best, distance->GetDistance());
        }
        worst = std::max(worst, best);
      }
    }
    return worst;
  }

  /// The largest |N . x| of the result's unit normals at samples of `chain`.
  double AlongX(QelCrvCrvSweep* sweep, QelFrFCompositeCurve* chain) {
    const std::vector<QelSurface*> surfaces = Surfaces(sweep);
    double worst = 0.0;
    QelCurve* curve = chain->GetCurve(0);
    const QelCrvLimits limits = chain->GetCurveLimits(0);
    for (int i = 1; i < 20; ++i) {
      const QelMathPoint point = curve->EvalPoint(QelCrvParam(i / 20.0, limits));
      for (QelSurface* surface : surfaces) {
        std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory, config, point, surface));
        if (!distance->HasSolution() || distance->GetDistance() > 1e-3) continue;
        QelMathVector normal;
        if (surface->EvalNormal(distance->GetSurParam(), normal))
          worst = std::max(worst, std::fabs(normal.Normalized().GetX()));
      }
    }
    return worst;
  }
};

TEST_F(CrvCrvSweepTest, ThreeProfilesAlongOneGuideLieOnTheResultAtTheirSpineParameters) {
  QelChainRef guide = Guide();
  QelChainRef p40 = Profile(40, 3), p100 = Profile(100, 6), p0 = Profile(0, 1);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p40.Get(), p100.Get(), p0.Get()};
  // The factory's run has no configuration (level 0); the newest level runs after the factory.
  for (bool newest : {false, true}) {
    std::unique_ptr<QelCrvCrvSweep> sweep(CreateCrvCrvSweep(
        factory, guides, 1, profiles, 3, newest ? QelSkillAdvanced : QelSkillBasic));
    ASSERT_NE(sweep, nullptr);
    if (newest) {
      sweep->SetSoftwareConfiguration(config);
      sweep->Run();
    }
    EXPECT_LT(Deviation(sweep.get(), guide.Get()), 1e-3) << newest;
    for (QelFrFCompositeCurve* profile : profiles)
      EXPECT_LT(Deviation(sweep.get(), profile), 1e-3) << newest;
    EXPECT_NEAR(sweep->GetProfileParameter(0, nullptr, nullptr), 0.4, 1e-4);
    EXPECT_NEAR(sweep->GetProfileParameter(1, nullptr, nullptr), 1.0, 1e-4);
    EXPECT_NEAR(sweep->GetProfileParameter(2, nullptr, nullptr), 0.0, 1e-4);
    // Asking for the area values evaluates the shape there and keeps the parameter. The section
    // there is profile p40, z = 9 s (1 - s) over y = 15 s, between it and its chord: 7.5 x 3.
    double area1 = -2.0, area2 = -2.0;
    EXPECT_NEAR(sweep->GetProfileParameter(0, &area1, &area2), 0.4, 1e-4);
    EXPECT_NEAR(area1, 22.5, 1e-2) << newest;
    EXPECT_NEAR(area2, 22.5, 1e-2);  // without an area law the target is the area itself
    // Outside the profiles: -1 at once, and both area values -1.
    for (int outside : {3, -1}) {
      double first = 7.0, second = 7.0;
      EXPECT_EQ(sweep->GetProfileParameter(outside, &first, &second), -1.0) << outside;
      EXPECT_EQ(first, -1.0);
      EXPECT_EQ(second, -1.0);
    }
  }
}

TEST_F(CrvCrvSweepTest, StretchMovesTheExtremeProfilesToTheSpineEnds) {
  QelChainRef guide = Guide();
  QelChainRef p20 = Profile(20, 3), p50 = Profile(50, 6), p90 = Profile(90, 1);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p20.Get(), p50.Get(), p90.Get()};
  std::unique_ptr<QelCrvCrvSweep> sweep(
      CreateCrvCrvSweep(factory, guides, 1, profiles, 3, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(config);
  EXPECT_NEAR(sweep->GetProfileParameter(0, nullptr, nullptr), 0.2, 1e-4);
  EXPECT_NEAR(sweep->GetProfileParameter(2, nullptr, nullptr), 0.9, 1e-4);
  sweep->SetStretchToSpineEnds(3);
  sweep->SetExactProfiles();  // a change of input: the next query builds again
  EXPECT_NEAR(sweep->GetProfileParameter(0, nullptr, nullptr), 0.0, 1e-4);
  EXPECT_NEAR(sweep->GetProfileParameter(1, nullptr, nullptr), 0.5, 1e-4);
  EXPECT_NEAR(sweep->GetProfileParameter(2, nullptr, nullptr), 1.0, 1e-4);
}

// Without guides nothing orders the profiles: the set of base curves sorts them by their spine
// parameters, and every array that names a profile by its place must follow, in every build.
TEST_F(CrvCrvSweepTest, ProfilesAlongAnImposedSpineAreSortedWithTheirPlaces) {
  QelChainRef spine = Guide();
  QelChainRef p80 = Profile(80, 6), p20 = Profile(20, 2), p50 = Profile(50, 4);
  QelFrFCompositeCurve* profiles[] = {p80.Get(), p20.Get(), p50.Get()};
  QelFrFObject owner(factory, config);
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  {
    QelCrvCrvSweepCx2 sweep(factory, nullptr, 0, profiles, 3);
    sweep.SetSoftwareConfiguration(config);
    sweep.SetMovingFrame(frame);
    // The second round rebuilds from the input order once more.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) sweep.SetExactProfiles();
      {
        // Parameters 0.8, 0.2, 0.5 along the input: reported, and the build goes on.
        QelReportCounter reports;
        sweep.BuildShape();
        EXPECT_EQ(reports.GetCount(QelReportKind::kError), 1) << round;
      }
      EXPECT_NEAR(sweep.GetProfileParameter(0, nullptr, nullptr), 0.8, 1e-4) << round;
      EXPECT_NEAR(sweep.GetProfileParameter(1, nullptr, nullptr), 0.2, 1e-4) << round;
      EXPECT_NEAR(sweep.GetProfileParameter(2, nullptr, nullptr), 0.5, 1e-4) << round;
      // The master profile is the first input profile wherever the sort put it.
      QelFrFSetOfBaseCurves* set = sweep.GetSetOfBaseCurves();
      ASSERT_NE(set, nullptr);
      EXPECT_NEAR(set->GetProfile(sweep.GetMasterProfileIndex())->GetAttachedValue(), 0.8, 1e-4)
          << round;
      sweep.Run();
      for (QelFrFCompositeCurve* profile : profiles)
        EXPECT_LT(Deviation(&sweep, profile), 1e-3) << round;
    }
  }
  // Without ordering the profiles count as increasing: mode 1 takes the lowest to 0, mode 2 the
  // highest to 1.
  const struct {
    int mode;
    double expected[3];
  } stretches[] = {{1, {0.8, 0.0, 0.5}}, {2, {1.0, 0.2, 0.5}}};
  for (const auto& c : stretches) {
    QelCrvCrvSweepCx2 sweep(factory, nullptr, 0, profiles, 3);
    sweep.SetSoftwareConfiguration(config);
    sweep.SetMovingFrame(frame);
    sweep.SetStretchToSpineEnds(c.mode);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(sweep.GetProfileParameter(i, nullptr, nullptr), c.expected[i], 1e-4)
          << c.mode << " " << i;
  }
  Remove(frame);
}

/// Call-backs that make an empty body per curve and remember which curve each name went to.
class NamingCallBacks : public QelFrFTopologyCallBacks {
 public:
  explicit NamingCallBacks(QelGeoFactory* factory) : _Factory(factory) {}
  std::vector<std::pair<std::string, QelFrFCompositeCurve*>> named;
  int errors = 0;

  void AttachObject(const void*) override {}
  void DetachObject(const void*) override {}
  std::unique_ptr<QelError> CreateError(const QelString&, QelGeoFactory*, QelSoftwareConfiguration*,
                                        const QelListPtrQelGeometry&,
                                        const QelListPtrQelGeometry&) override {
    ++errors;
    return nullptr;
  }
  void CreateBodyFromCurve(QelGeoFactory*, QelSoftwareConfiguration*, QelFrFCompositeCurve* curve,
                           QelBody*& body) override {
    body = QelCreateBody(_Factory);
    _Curves.emplace_back(body, curve);
  }
  void CreateBodyFromSurface(QelGeoFactory*, QelSoftwareConfiguration*, QelSurface*,
                             QelBody*&) override {}
  QelFrFCompositeCurve* CreateCurveFromBody(QelTopData*, QelBody*) override { return nullptr; }
  void SetBodyName(QelBody* body, const char* name, int) override {
    for (const auto& [made, curve] : _Curves)
      if (made == body) named.emplace_back(name, curve);
  }
  int CompareBodies(QelSoftwareConfiguration*, QelBody*, QelBody*, double) override { return 0; }
  void AddDiagnosis(const QelVyrDiagnosis*) override {}
  QelLocalizer2DFrom3D* CreateLocalizer(QelGeoFactory*, QelSoftwareConfiguration*,
                                        const QelList<QelFace*>&,
                                        const QelList<QelPCurve*>&) override {
    return nullptr;
  }

 private:
  QelGeoFactory* _Factory;
  std::vector<std::pair<QelBody*, QelFrFCompositeCurve*>> _Curves;
};

// A spine that stops at x = 60 gives the profile at x = 100 no position on it. The profiles are
// given out of order, so that the profile named is the one that failed, not the input profile of
// its rank.
TEST_F(CrvCrvSweepTest, AProfileBeyondTheSpineIsNamedInTheError) {
  QelChainRef guide = Guide();
  QelChainRef spine = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(60, 0, 0))}, config);
  QelChainRef p100 = Profile(100, 6), p20 = Profile(20, 2), p50 = Profile(50, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p100.Get(), p20.Get(), p50.Get()};
  QelFrFObject owner(factory, config);
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  NamingCallBacks callBacks(factory);
  for (bool withCallBacks : {false, true}) {
    QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 3);
    sweep.SetSoftwareConfiguration(config);
    sweep.SetMovingFrame(frame);
    if (withCallBacks) sweep.SetFrFTopologyCallBacks(&callBacks);
    try {
      sweep.Run();
      ADD_FAILURE() << "no error";
    } catch (const QelTopOpInError& error) {
      EXPECT_TRUE(withCallBacks);
      EXPECT_STREQ(error.GetMsgId(), "TopOpInSweepInvalidProfilePosition_ERR_7072");
      EXPECT_STREQ(error.GetMsgCatalog(), "QelTopologicalOperators");
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_FALSE(withCallBacks);
      EXPECT_EQ(error.GetId(), 0x20018u);
    }
  }
  EXPECT_EQ(callBacks.errors, 1);
  ASSERT_EQ(callBacks.named.size(), 3u);
  EXPECT_EQ(callBacks.named[0], std::pair(std::string("Profile body"), p100.Get()));
  EXPECT_EQ(callBacks.named[1], std::pair(std::string("Guide body"), guide.Get()));
  EXPECT_EQ(callBacks.named[2], std::pair(std::string("Spine body"), spine.Get()));
  Remove(frame);
}

// Around a closed guide the loft closes on itself: the profile at the guide's seam is the first
// and the last section, and the abstract profiles interpolate periodically.
// Around a closed guide the loft closes on itself: the abstract profiles interpolate periodically,
// so that the section at the end of the spine is the profile at its start again.
TEST_F(CrvCrvSweepTest, AClosedGuideClosesTheLoft) {
  const QelMathPoint centre(3, -4, 2);
  QelChainRef guide = sample_chains::Of(
      {factory->CreateCircle(50,
                             QelMathPlane(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)))},
      config);
  guide->SetClosed(true);
  // A cubic Bézier outwards from the guide in the plane through the circle's axis, of top
  // height 0.75 x bulge above the guide.
  const auto profile = [&](double angle, double bulge) {
    const QelMathVector radial(std::cos(angle), std::sin(angle), 0), up(0, 0, 1);
    const QelMathPoint start = centre + radial * 50.0;
    const double knots[] = {0.0, 1.0};
    const int multiplicities[] = {4, 4};
    const QelKnotVector vector(3, 0, 2, knots, multiplicities);
    const std::vector<QelMathPoint> poles = {start, start + radial * 4.0 + up * bulge,
                                             start + radial * 8.0 + up * bulge,
                                             start + radial * 12.0};
    return sample_chains::Of({factory->CreateNurbsCurve(vector, false, poles)}, config);
  };
  QelChainRef p0 = profile(0.0, 3), p1 = profile(2.0, 5), p2 = profile(4.2, 2);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p1.Get(), p2.Get()};
  QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 3);
  sweep.SetSoftwareConfiguration(config);
  sweep.Run();
  for (QelFrFCompositeCurve* p : profiles) EXPECT_LT(Deviation(&sweep, p), 1e-3);
  EXPECT_LT(Deviation(&sweep, guide.Get()), 1e-3);
  // The top of the last section is that of p0.
  const int m = sweep.GetNumberOfAllProfiles();
  ASSERT_EQ(m, 1);
  std::unique_ptr<QelCurve*[]> last(sweep.GetAllProfiles(1.0, factory));
  ASSERT_NE(last, nullptr);
  QelCrvLimits limits;
  last[0]->GetLimits(limits);
  double top = -1e30;
  for (int k = 0; k <= 200; ++k)
    top = std::max(top, last[0]->EvalPoint(QelCrvParam(k / 200.0, limits)).GetZ());
  EXPECT_NEAR(top, centre.GetZ() + 0.75 * 3, 1e-3);
  factory->Remove(last[0]);
}

// A functional guide is no guide of the set: it reaches the shapes through its own coupling with
// the master guide, and a tangency guide found only there is ranked among the functional guides.
TEST_F(CrvCrvSweepTest, AFunctionalGuideRunsThroughItsOwnCoupling) {
  QelChainRef guide = Guide();
  QelChainRef border = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(0, 15, 0), QelMathPoint(100, 15, 0))}, config);
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  QelFrFCompositeCurve* functional[] = {border.Get()};
  ObjectCountCheck nothingLeft(factory);
  QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
  sweep.SetSoftwareConfiguration(config);
  sweep.SetFunctionalGuides(functional, 1);
  sweep.SetTangencyGuide(border.Get());
  sweep.Run();
  int rank = 0;
  bool isFunctional = false;
  sweep.GetTangencyGuideRank(rank, isFunctional);
  EXPECT_EQ(rank, 1);
  EXPECT_TRUE(isFunctional);
  for (QelFrFCompositeCurve* chain : {guide.Get(), border.Get(), p0.Get(), p100.Get()})
    EXPECT_LT(Deviation(&sweep, chain), 1e-3);
}

// The tangency condition and the area law share the one constraint of the shape: the tangency
// wins. The area law alone sets the target area of every section.
TEST_F(CrvCrvSweepTest, TheTangencyConditionWinsOverTheAreaLaw) {
  QelChainRef guide = FloorGuide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  QelTemporary<QelConstantLaw> law(factory->CreateConstantLaw(0, 1, 20));
  for (bool tangency : {true, false}) {
    QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
    sweep.SetSoftwareConfiguration(config);
    if (tangency) sweep.SetTangencyCondition();
    sweep.SetAreaLaw(law.Get());
    sweep.Run();
    auto* shape = dynamic_cast<QelFrFSweepShape*>(sweep.GetEngine()->GetShape());
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->GetShapeConstraint(0), nullptr);
    EXPECT_EQ(shape->GetShapeConstraint(0)->GetType(),
              tangency ? QelFrFShapeConstraint_Tangency : QelFrFShapeConstraint_Area);
    if (tangency) continue;
    double area = -1.0, target = -1.0;
    sweep.GetAreaValues(0.5, &area, &target);
    EXPECT_DOUBLE_EQ(target, 20.0);
  }
}

TEST_F(CrvCrvSweepTest, ProfilesOfDifferentCurveCountsAreRefusedBeforeAnythingIsBuilt) {
  QelChainRef guide = Guide();
  QelChainRef one = Profile(20, 3);
  QelChainRef two =
      sample_chains::Of({factory->CreateLine(QelMathPoint(80, 0, 0), QelMathPoint(80, 5, 3)),
                         factory->CreateLine(QelMathPoint(80, 5, 3), QelMathPoint(80, 15, 0))},
                        config);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {one.Get(), two.Get()};
  ObjectCountCheck nothingLeft(factory);
  try {
    CreateCrvCrvSweep(factory, guides, 1, profiles, 2, QelSkillBasic);
    FAIL() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
  }
}

TEST_F(CrvCrvSweepTest, FactoryChecksItsFactoryAndTheCopyNeedsABuiltSweep) {
  QelChainRef guide = Guide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  EXPECT_THROW(CreateCrvCrvSweep(nullptr, guides, 1, profiles, 2, QelSkillBasic),
               QelFrFOpeInputError);
  std::unique_ptr<QelCrvCrvSweep> sweep(
      CreateCrvCrvSweep(factory, guides, 1, profiles, 2, QelSkillAdvanced));
  try {
    CreateCrvCrvSweep(sweep.get(), QelSkillAdvanced);
    FAIL() << "no error";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20003u);
    EXPECT_STREQ(error.GetParameter(1), "MovingFrame");
    EXPECT_STREQ(error.GetParameter(2), "QelFrFMovingFrame");
  }
  sweep->Run();
  std::unique_ptr<QelCrvCrvSweep> copy(CreateCrvCrvSweep(sweep.get(), QelSkillBasic));
  EXPECT_LT(Deviation(copy.get(), p100.Get()), 1e-3);
}

TEST_F(CrvCrvSweepTest, BuildErrorsNameTheirCause) {
  QelChainRef guide = Guide();
  QelChainRef second = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(0, 15, 0), QelMathPoint(100, 15, 0))}, config);
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  // Meets guide 2 two units beyond the plane x = 40 in which it meets guide 1.
  QelChainRef skew = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(40, 0, 0), QelMathPoint(42, 15, 0))}, config);
  QelChainRef flat0 = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 15, 0))}, config);
  QelChainRef flat100 = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(100, 0, 0), QelMathPoint(100, 15, 0))}, config);
  {
    QelFrFCompositeCurve* guides[] = {guide.Get(), second.Get()};
    QelFrFCompositeCurve* profiles[] = {flat0.Get(), skew.Get(), flat100.Get()};
    std::unique_ptr<QelCrvCrvSweep> sweep(
        CreateCrvCrvSweep(factory, guides, 2, profiles, 3, QelSkillAdvanced));
    try {
      sweep->Run();
      FAIL() << "no error";
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInLoftNoCoplanarIntersect_ERR_3011");
      EXPECT_STREQ(error.GetMsgCatalog(), "QelGeometricOperators");
    }
    // The sweep survives the error and can still be deleted or run again.
    EXPECT_THROW(sweep->Run(), QelGeoOpInError);
  }
  {
    QelFrFCompositeCurve* guides[] = {guide.Get()};
    QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
    std::unique_ptr<QelCrvCrvSweep> sweep(
        CreateCrvCrvSweep(factory, guides, 1, profiles, 2, QelSkillAdvanced));
    sweep->SetTangencyCondition();
    try {
      sweep->Run();
      FAIL() << "no error";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20003u);
      EXPECT_STREQ(error.GetParameter(1), "QelCrvCrvSweep");
      EXPECT_STREQ(error.GetParameter(2), "We Need PCurve Profile for Tangency Condition");
    }
  }
}

TEST_F(CrvCrvSweepTest, SettersClearOnlyWhatTheyChange) {
  QelChainRef guide = Guide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
  sweep.SetOrderingTolerance(0.002);
  EXPECT_DOUBLE_EQ(sweep.GetOrderingTolerance(), factory->GetResolution(0) + 0.002);
  sweep.SetProfileContinuity(1, 1, nullptr);
  EXPECT_EQ(sweep.GetStartContinuity(), 2);
  EXPECT_EQ(sweep.GetEndContinuity(), 0);
  sweep.SetProfileContinuity(4, 0, nullptr);  // ignored
  EXPECT_EQ(sweep.GetStartContinuity(), 2);
  const QelMathPlane plane(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1));
  sweep.SetProfileContinuity(2, 0, &plane);
  EXPECT_EQ(sweep.GetEndContinuity(), 1);
  sweep.SetProfileContinuity(0, 3, nullptr);
  EXPECT_EQ(sweep.GetStartContinuity(), 0);
  EXPECT_EQ(sweep.GetEndContinuity(), 0);

  sweep.Run();
  ASSERT_NE(sweep.GetEngine()->GetShape(), nullptr);
  sweep.SetGuideContinuity(1, 1, &plane);  // the guide count: nothing changes
  EXPECT_EQ(sweep.GetGuideTangency(1), nullptr);
  sweep.SetMasterGuide(guide.Get());
  EXPECT_NE(sweep.GetEngine()->GetShape(), nullptr);
  sweep.SetGuideContinuity(0, 1, &plane);
  EXPECT_EQ(sweep.GetEngine()->GetShape(), nullptr);
  ASSERT_NE(sweep.GetGuideTangency(0), nullptr);
  EXPECT_EQ(sweep.GetGuideTangency(0)->continuity, 1);
  sweep.SetGuideContinuity(0, 2, nullptr);
  EXPECT_EQ(sweep.GetGuideTangency(0)->continuity, 2);
  EXPECT_EQ(sweep.GetGuideTangency(0)->plane, nullptr);
}

TEST_F(CrvCrvSweepTest, ACallersFrameIsKeptThroughClearing) {
  QelChainRef guide = Guide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  QelFrFObject owner(factory, config);
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, guide.Get(), 1);
  {
    QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
    sweep.SetSoftwareConfiguration(config);
    // A frame along the first guide imposes no spine and keeps the master guide.
    sweep.SetMovingFrame(frame);
    EXPECT_EQ(sweep.GetSpine(), nullptr);
    EXPECT_EQ(sweep.GetMasterGuide(), guide.Get());
    sweep.Run();
    EXPECT_EQ(sweep.GetMovingFrame(), frame);
    EXPECT_LT(Deviation(&sweep, p100.Get()), 1e-3);
    sweep.SetProfile(nullptr);  // nothing happens
    EXPECT_NE(sweep.GetEngine()->GetShape(), nullptr);
    sweep.SetSmoothOption(1);  // a new smoothing clears what was built
    EXPECT_EQ(sweep.GetEngine()->GetShape(), nullptr);
    sweep.Run();
    EXPECT_EQ(sweep.GetMovingFrame(), frame);
    EXPECT_LT(Deviation(&sweep, p100.Get()), 1e-3);
    sweep.SetMovingFrame(frame);
    EXPECT_EQ(sweep.GetEngine()->GetShape(), nullptr);
  }
  Remove(frame);
}

TEST_F(CrvCrvSweepTest, CheckerAndImplicitProfileComeOnlyFromABuiltSweep) {
  QelChainRef guide = Guide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  std::unique_ptr<QelCrvCrvSweep> sweep(
      CreateCrvCrvSweep(factory, guides, 1, profiles, 2, QelSkillAdvanced));
  EXPECT_EQ(sweep->GetSweepChecker(), nullptr);  // builds nothing
  EXPECT_EQ(sweep->GetEngine()->GetShape(), nullptr);
  sweep->Run();
  std::unique_ptr<QelFrFSweepChecker> checker(sweep->GetSweepChecker());
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(checker->GetNumberOfGuides(), 1);
  QelFrFCompositeCurve* implicit = sweep->GetImplicitProfile();
  ASSERT_NE(implicit, nullptr);
  EXPECT_EQ(sweep->GetImplicitProfile(), implicit);
  // The middle section of two profiles that differ only by their bulge: in the plane x = 50.
  const QelMathPoint start = implicit->GetStartPoint(0);
  EXPECT_NEAR(start.GetX(), 50.0, 1e-3);

  QelFrFCompositeCurve* one[] = {p0.Get()};
  std::unique_ptr<QelCrvCrvSweep> single(
      CreateCrvCrvSweep(factory, guides, 1, one, 1, QelSkillAdvanced));
  EXPECT_EQ(single->GetImplicitProfile(), nullptr);
}

/// A section solver that only answers its count and mode.
class PresetSolver : public QelSectionSolverEngine {
 public:
  PresetSolver(int count, int mode) : _Count(count), _Mode(mode) {}
  void InitializeSections(int, const double*, int, QelFrFNurbsMultiForm***,
                          unsigned char) override {}
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  void SetTangents(const QelMathVector*, const QelMathVector*) override {}
  int GetOverSampling() const override { return _Count; }
  int GetEvalMode() const override { return _Mode; }
  void EvalSection(double, const QelMathPlane&, QelFrFNurbsMultiForm**,
                   QelFrFNurbsMultiForm**) override {}

 private:
  int _Count, _Mode;
};

TEST_F(CrvCrvSweepTest, SectionSolverPresetsSetTheEngineTolerances) {
  QelChainRef guide = Guide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  constexpr double kDegree = 3.14159265358979323846 / 180.0;
  const double r = factory->GetTolerance()->GetScale();
  struct Case {
    int count, mode;
    double resultTolerance;  // before
    double expectedTolerance, expectedAngle;
  };
  const Case cases[] = {
      {21, 7, 0.01, 0.0005 * r, 0.05 * kDegree},  {0, 7, 0.01, 0.1 * r, 0.5 * kDegree},
      {1, 3, 0.01, 0.1 * r, 0.5 * kDegree},       {7, 3, 0.05, 0.01 * r, 0.2 * kDegree},
      {5, -1, 0.0, 0.0, 0.2 * kDegree},            // no tolerance: preset 5, the tolerance kept
      {5, -1, 0.02 * r, 0.02 * r, 0.5 * kDegree},  // above preset 2 only: preset 1
      {5, 600, 0.02 * r, 0.02 * r, -1.0},          // no code 500: nothing changes
  };
  for (const Case& c : cases) {
    std::unique_ptr<QelCrvCrvSweep> sweep(
        CreateCrvCrvSweep(factory, guides, 1, profiles, 2, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->Run();
    QelGeneralizedSweepSurfaceCx2* engine = sweep->GetEngine();
    engine->SetResultTolerance(c.resultTolerance);
    engine->SetAngularTolerance(-1.0);
    PresetSolver solver(c.count, c.mode);
    sweep->SetSectionSolverEngine(&solver);
    sweep->GetMasterProfile();  // synchronises
    EXPECT_DOUBLE_EQ(engine->GetResultTolerance(), c.expectedTolerance) << c.count << " " << c.mode;
    EXPECT_DOUBLE_EQ(engine->GetAngularTolerance(), c.expectedAngle) << c.count << " " << c.mode;
    sweep->SetSectionSolverEngine(nullptr);
  }
}

TEST_F(CrvCrvSweepTest, StretchModesOnTwoProfiles) {
  QelChainRef guide = Guide();
  QelChainRef p30 = Profile(30, 3), p70 = Profile(70, 6);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p30.Get(), p70.Get()};
  const struct {
    int mode;
    double first, second;
  } cases[] = {{0, 0.3, 0.7}, {1, 0.0, 0.7}, {2, 0.3, 1.0}, {3, 0.0, 1.0}};
  for (const auto& c : cases) {
    std::unique_ptr<QelCrvCrvSweep> sweep(
        CreateCrvCrvSweep(factory, guides, 1, profiles, 2, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetStretchToSpineEnds(c.mode);
    EXPECT_NEAR(sweep->GetProfileParameter(0, nullptr, nullptr), c.first, 1e-4) << c.mode;
    EXPECT_NEAR(sweep->GetProfileParameter(1, nullptr, nullptr), c.second, 1e-4) << c.mode;
  }
}

TEST_F(CrvCrvSweepTest, TwoGuidesCarryProfilesGivenOutOfOrder) {
  QelChainRef first = Guide();
  QelChainRef second = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(0, 15, 0), QelMathPoint(100, 15, 0))}, config);
  QelChainRef p0 = Profile(0, 1), p50 = Profile(50, 5), p100 = Profile(100, 2);
  // The second guide first, and the profiles shuffled: the ordering sorts both.
  QelFrFCompositeCurve* guides[] = {second.Get(), first.Get()};
  QelFrFCompositeCurve* profiles[] = {p50.Get(), p100.Get(), p0.Get()};
  std::unique_ptr<QelCrvCrvSweep> sweep(
      CreateCrvCrvSweep(factory, guides, 2, profiles, 3, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(config);
  sweep->Run();
  EXPECT_LT(Deviation(sweep.get(), first.Get()), 1e-3);
  EXPECT_LT(Deviation(sweep.get(), second.Get()), 1e-3);
  for (QelFrFCompositeCurve* profile : profiles) EXPECT_LT(Deviation(sweep.get(), profile), 1e-3);
  EXPECT_NEAR(sweep->GetProfileParameter(0, nullptr, nullptr), 0.5, 1e-4);
  std::unique_ptr<QelFrFSweepChecker> checker(sweep->GetSweepChecker());
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(checker->GetNumberOfGuides(), 2);
}

// "QelVyrSweepResultTolerance" is what the marching keeps, but the engine took it only when it
// marched, after the loft had checked its own tolerance against the marching's floor and
// converted its sections within half of it: a switch of 1e-5, below the floor, answered success,
// and one of 6e-4, finer than the resolution, left the sections of rational profiles (quarter
// circles) converted within the resolution, the result 8.1e-4 off them. From the level that says
// so the loft checks and converts against the switch's tolerance; below it the former path stays.
// Each row runs in a process of its own, as the switch is read once a process.
TEST_F(CrvCrvSweepTest, TheResultToleranceSwitchMeetsTheMarchingFloor) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  QelChainRef guide = Guide();
  const auto quarter = [&](double x, double r) {
    const double knots[] = {0.0, 1.0};
    const int multiplicities[] = {3, 3};
    const QelKnotVector vector(2, 0, 2, knots, multiplicities);
    const std::vector<QelMathPoint> poles = {{x, 0, 0}, {x, 0, r}, {x, r, r}};
    const double weights[] = {1, std::sqrt(0.5), 1};
    return sample_chains::Of({factory->CreateNurbsCurve(vector, true, poles, weights)}, config);
  };
  QelChainRef cubics[] = {Profile(0, 1), Profile(100, 4)};
  QelChainRef arcs[] = {quarter(0, 5), quarter(100, 9)};
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  struct Row {
    const char* text;
    int level;
    bool rational;
    bool refused;
    double bound;  // of the result's distance from the profiles, where it answers
  };
  const int former = QelVyrVersionLevel_Loft_SwitchedResultTolerance - 1;
  for (const Row row :
       {Row{"1e-5", GetKqfVyrLevel(), false, true, 0}, Row{"1e-5", former, false, false, 2e-3},
        Row{"0.0006", GetKqfVyrLevel(), true, false, 6e-4},
        Row{"0.0006", former, true, false, 2e-3},
        Row{"0.003", GetKqfVyrLevel(), true, false, 3e-3}}) {
    SCOPED_TRACE(testing::Message() << row.text << " at " << row.level);
    QelChainRef* chains = row.rational ? arcs : cubics;
    QelFrFCompositeCurve* profiles[] = {chains[0].Get(), chains[1].Get()};
    const auto run = [&] {
      setenv("QelVyrSweepResultTolerance", row.text, 1);
      std::unique_ptr<QelCrvCrvSweep> sweep(
          CreateCrvCrvSweep(factory, guides, 1, profiles, 2, QelSkillAdvanced));
      sweep->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(row.level));
      sweep->SetResultTolerance(2e-3);
      try {
        sweep->Run();
      } catch (const QelFrFOpeInputError& error) {
        const bool named =
            error.GetId() == 0x20008 && std::string(error.GetParameter(1)) == "ResultTolerance";
        std::exit(row.refused && named ? 0 : 1);
      }
      if (row.refused) std::exit(2);
      double worst = 0;
      for (QelFrFCompositeCurve* profile : profiles)
        worst = std::max(worst, Deviation(sweep.get(), profile));
      std::exit(worst <= row.bound ? 0 : 3);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  }
}

// The switch is read once per process: the child sets it before the first use.
TEST_F(CrvCrvSweepTest, ForcedCurvatureSwitchTurnsTangencyIntoCurvature) {
  QelChainRef guide = Guide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  auto run = [&] {
    setenv("Vyr_Loft_ForceG2Continuity", "1", 1);
    QelSetVyrDebugAvailable(true);
    QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
    sweep.SetSoftwareConfiguration(config);
    sweep.SetProfileContinuity(1, 0, nullptr);
    sweep.SetGuideContinuity(0, 1, nullptr);
    const bool forced = sweep.GetStartContinuity() == 2 && sweep.GetEndContinuity() == 0 &&
                        sweep.GetGuideTangency(0)->continuity == 2;
    std::exit(forced ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  // Here the switch is off: tangency stays tangency.
  QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
  sweep.SetSoftwareConfiguration(config);
  sweep.SetProfileContinuity(1, 0, nullptr);
  EXPECT_EQ(sweep.GetStartContinuity(), 1);
}

// After the switch's own test: a front-end with continuities reads the switch once.
TEST_F(CrvCrvSweepTest, AnEndDirectionReachesTheFirstProfileAsItsComb) {
  QelChainRef guide = Guide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
  sweep.SetSoftwareConfiguration(config);
  const QelMathPlane across(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0));
  sweep.SetProfileContinuity(1, 0, &across);
  sweep.Run();
  QelFrFSetOfBaseCurves* set = sweep.GetSetOfBaseCurves();
  ASSERT_NE(set, nullptr);
  EXPECT_GT(set->GetProfile(0)->GetNumberOfDirections(), 0);
  EXPECT_EQ(set->GetProfile(1)->GetNumberOfDirections(), 0);
  EXPECT_LT(Deviation(&sweep, p0.Get()), 1e-3);
  EXPECT_LT(Deviation(&sweep, p100.Get()), 1e-3);
  // The surface leaves the first profile along x; without the condition it leans by the
  // profiles' difference of bulge.
  EXPECT_LT(AlongX(&sweep, p0.Get()), 1e-3);
  QelCrvCrvSweepCx2 free(factory, guides, 1, profiles, 2);
  free.SetSoftwareConfiguration(config);
  free.Run();
  EXPECT_GT(AlongX(&free, p0.Get()), 5e-3);
}

// A guide of two curves on the floor z = 0 with a tangency condition, smoothed: the comb extraction
// gives the break on the guide its comb, and the smoothing its smoothed normal.
TEST_F(CrvCrvSweepTest, ATangencyGuideOnTheFloorGetsItsCombAndItsSmoothedNormal) {
  QelChainRef guide = FloorGuide();
  // Profiles in the floor, across the guide: the surface is the floor itself.
  QelChainRef p0 = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 15, 0))}, config);
  QelChainRef p100 = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(100, 0, 0), QelMathPoint(100, 15, 0))}, config);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  // The comb smoothing, and the smoothing through curve functions before it.
  for (const auto& [level, mode] : {std::pair{int(GetKqfVyrLevel()), 2},
                                    std::pair{QelVyrVersionLevel_Sweep_2DCombCleanerV2 - 1, 1}}) {
    QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
    sweep.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    sweep.SetGuideContinuity(0, 1, nullptr);
    sweep.SetSmoothOption(1);
    // The smoothing through curve functions dumps its pair of chains.
    std::vector<std::string> dumps;
    QelCX_NVyr::Activate(
        "CrvCrvSmooth", [&](const QelList<QelGeometry*>& curves, const char* title) {
          dumps.push_back(std::string(title) + " " + std::to_string(curves.Size()));
        });
    sweep.Run();
    QelCX_NVyr::Activate("CrvCrvSmooth", nullptr);
    ASSERT_EQ(dumps.size(), mode == 1 ? 1u : 0u);
    if (mode == 1) {
      EXPECT_EQ(dumps[0].rfind("CrvCrvSmooth-", 0), 0u);
      EXPECT_EQ(dumps[0].substr(dumps[0].size() - 2), " 4");  // two curves in each chain
    }
    EXPECT_LT(Deviation(&sweep, p0.Get()), 1e-3);
    EXPECT_LT(Deviation(&sweep, p100.Get()), 1e-3);
    QelPGMBreakInfo** records = nullptr;
    int count = 0;
    sweep.GetSetOfBaseCurves()->GetProfile(0)->GetAttachedObjects(records, count);
    ASSERT_EQ(count, 2);
    auto* onGuide = dynamic_cast<QelBreakInfo*>(records[0]);
    ASSERT_NE(onGuide, nullptr);
    EXPECT_TRUE(onGuide->IsOnGuide());
    EXPECT_EQ(onGuide->GuideRank(), 1);
    EXPECT_EQ(onGuide->GetReferenceContinuity(), 1);
    EXPECT_EQ(onGuide->SmoothMode(), mode) << level;
  }
}

// Tangency along a guide without a plane follows the guide's supports: a guide on no surface is
// refused as an input, not met by a null-pointer fault inside the comb extraction.
TEST_F(CrvCrvSweepTest, ATangencyGuideOnNoSurfaceIsAnInputError) {
  QelChainRef guide = Guide();
  QelChainRef p0 = Profile(0, 1), p100 = Profile(100, 4);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
  sweep.SetSoftwareConfiguration(config);
  sweep.SetGuideContinuity(0, 1, nullptr);
  try {
    sweep.Run();
    ADD_FAILURE() << "no error";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20003u);
    ASSERT_EQ(error.GetNbParameters(), 2);
    const std::string texts = std::string(error.GetParameter(1)) + "|" + error.GetParameter(2);
    EXPECT_NE(texts.find("We Need PCurve Guide for Tangency Condition"), std::string::npos);
  }
}

// A tangency guide on the floor that reaches past both profiles, so that they cross it inside its
// curves. The profiles leave it with one tilt out of the floor, below the angular resolution, to
// one side or the other of the floor's normal: along the guide the result is tangent to the
// profiles' start tangent, and it holds both profiles. On the side against the floor's normal
// the guide comb's frame at the guide's vertices used to stay on the floor's side, mirrored about
// the guide: the tilt was lost between the profiles and the result missed them by the resolution.
TEST_F(CrvCrvSweepTest, ATangencyGuideCrossedInsideItsCurvesKeepsTheProfilesTilt) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(-20 + 140.0 * i, -30 + 60.0 * j, 0);
  QelNurbsSurface* floor = factory->CreateNurbsSurface(knots, knots, false, poles);
  const auto at = [](double x) { return QelSurParam((x + 20) / 140.0, 0.5); };
  QelPCurve* halves[] = {factory->CreatePLine(at(-10), at(45), floor),
                         factory->CreatePLine(at(45), at(110), floor)};
  QelCrvLimits limits[2];
  halves[0]->GetLimits(limits[0]);
  halves[1]->GetLimits(limits[1]);
  int orientations[] = {1, 1};
  int sides[] = {1, 1};
  QelChainRef guide = QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(2, limits, orientations, sides, nullptr, nullptr, halves));

  const double tilt = 0.0005;
  for (double side : {1.0, -1.0}) {
    SCOPED_TRACE(side);
    // A cubic in the plane x = `x` that leaves the guide along (0, side, tilt).
    const auto profile = [&](double x, double bulge) {
      const double values[] = {0.0, 1.0};
      const int multiplicities[] = {4, 4};
      const QelKnotVector vector(3, 0, 2, values, multiplicities);
      const std::vector<QelMathPoint> points = {
          {x, 0, 0}, {x, 5 * side, 5 * tilt}, {x, 10 * side, bulge}, {x, 15 * side, bulge}};
      return sample_chains::Of({factory->CreateNurbsCurve(vector, false, points)}, config);
    };
    QelChainRef p0 = profile(0, 1), p100 = profile(100, 3);
    QelFrFCompositeCurve* guides[] = {guide.Get()};
    QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
    QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
    sweep.SetSoftwareConfiguration(config);
    sweep.SetGuideContinuity(0, 1, nullptr);
    sweep.Run();
    EXPECT_LT(Deviation(&sweep, p0.Get()), 2e-4);
    EXPECT_LT(Deviation(&sweep, p100.Get()), 2e-4);

    const QelMathVector leaving = QelMathVector(0, side, tilt).Normalized();
    const std::vector<QelSurface*> surfaces = Surfaces(&sweep);
    int seen = 0;
    for (double x : {-5.0, 10.0, 25.0, 40.0, 60.0, 80.0, 105.0}) {
      for (QelSurface* surface : surfaces) {
        std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory, config, QelMathPoint(x, 0, 0), surface));
        if (!distance->HasSolution() || distance->GetDistance() > 1e-6) continue;
        QelMathVector normal;
        ASSERT_TRUE(surface->EvalNormal(distance->GetSurParam(), normal));
        EXPECT_NEAR(normal.Normalized().Dot(leaving), 0.0, 1e-6) << x;
        ++seen;
        break;
      }
    }
    EXPECT_EQ(seen, 7);
  }
}

// A guide of two p-lines winding about a cylinder of radius 8, with profiles tangent to it: the
// comb smoothing moves the support normal it follows, but within the improvement's budget, the
// half degree of the tolerance angle. Truth: the cylinder's radial direction.
TEST_F(CrvCrvSweepTest, TheCombSmoothingOnACylinderStaysWithinItsBudget) {
  const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1),
                         QelMathVector(1, 0, 0));
  QelCylinder* cylinder = factory->CreateCylinder(axis, 8, -10, 110, 0, 2 * QelPI);
  const QelSurLimits window = cylinder->GetLimits();
  const auto at = [&](double x) {
    return QelSurParam(0.05 + 0.8 * x / 100, (x + 10) / 120, window);
  };
  QelPCurve* halves[] = {factory->CreatePLine(at(0), at(45), cylinder),
                         factory->CreatePLine(at(45), at(100), cylinder)};
  QelCrvLimits limits[2];
  halves[0]->GetLimits(limits[0]);
  halves[1]->GetLimits(limits[1]);
  int orientations[] = {1, 1};
  int sides[] = {1, 1};
  QelChainRef guide = QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(2, limits, orientations, sides, nullptr, nullptr, halves));
  const auto radial = [](const QelMathPoint& p) {
    return QelMathVector(0, p.GetY(), p.GetZ()).Normalized();
  };
  // A segment leaving the guide across it, in the cylinder's tangent plane.
  const auto profile = [&](double x) {
    const QelMathPoint p = cylinder->EvalPoint(at(x));
    const QelMathVector along = (cylinder->EvalPoint(at(x + 0.01)) - p).Normalized();
    return sample_chains::Of({factory->CreateLine(p, p + radial(p).Cross(along) * 15)}, config);
  };
  QelChainRef p0 = profile(0), p100 = profile(100);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
  sweep.SetSoftwareConfiguration(config);
  sweep.SetGuideContinuity(0, 1, nullptr);
  sweep.SetSmoothOption(1);
  sweep.Run();
  QelPGMBreakInfo** records = nullptr;
  int count = 0;
  sweep.GetSetOfBaseCurves()->GetProfile(0)->GetAttachedObjects(records, count);
  ASSERT_EQ(count, 2);
  auto* onGuide = dynamic_cast<QelBreakInfo*>(records[0]);
  ASSERT_NE(onGuide, nullptr);
  EXPECT_EQ(onGuide->SmoothMode(), 2);
  const std::vector<QelSurface*> surfaces = Surfaces(&sweep);
  double worst = 0.0;
  int measured = 0;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i <= 40; ++i) {
      const QelMathPoint point =
          guide->GetCurve(c)->EvalPoint(QelCrvParam(i / 40.0, guide->GetCurveLimits(c)));
      for (QelSurface* surface : surfaces) {
        std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory, config, point, surface));
        if (!distance->HasSolution() || distance->GetDistance() > 1e-3) continue;
        QelMathVector normal;
        if (!surface->EvalNormal(distance->GetSurParam(), normal)) continue;
        const double cosine = std::fabs(normal.Normalized().Dot(radial(point)));
        worst = std::max(worst, std::acos(std::min(1.0, cosine)));
        ++measured;
      }
    }
  }
  EXPECT_GE(measured, 82);
  EXPECT_LT(worst, 0.5 * QelDegreeToRadian);
}

// A section arc that ends on a guide asking for curvature continuity is raised to degree 5, so
// that the section deformation can bend it to the support's curvature: it refuses to add its
// displacement of degree 5 to a cubic, which then stayed merely tangent. Asked for tangency, or
// at the level before, the cubic stays.
TEST_F(CrvCrvSweepTest, ArcsEndingOnACurvatureGuideAreRaisedToDegreeFive) {
  QelChainRef guide = FloorGuide();
  // Cubics leaving the floor with no curvature, as the flat floor has none.
  const auto profile = [&](double x, double lift) {
    const std::vector<QelMathPoint> poles = {{x, 0, 0}, {x, 5, 0}, {x, 10, 0}, {x, 15, lift}};
    return sample_chains::Of(
        {factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1),
                                   false, poles)},
        config);
  };
  QelChainRef p0 = profile(0, 2), p100 = profile(100, 5);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {p0.Get(), p100.Get()};
  struct Row {
    short level;
    int continuity;
    int degree;
  };
  for (const Row row : {Row{GetKqfVyrLevel(), 2, 5}, Row{GetKqfVyrLevel(), 1, 3},
                        Row{QelVyrVersionLevel_Loft_GuideG2SectionDegree - 1, 2, 3}}) {
    SCOPED_TRACE(testing::Message() << row.level << " " << row.continuity);
    QelCrvCrvSweepCx2 sweep(factory, guides, 1, profiles, 2);
    sweep.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(row.level));
    sweep.SetGuideContinuity(0, row.continuity, nullptr);
    sweep.Run();
    for (int i = 0; i < 2; ++i) {
      const QelFrFNurbsMultiForm* form = sweep.GetSetOfBaseCurves()->GetProfile(i)->GetMultiForm(0);
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->GetKnotVector()->GetDegree(), row.degree);
    }
    EXPECT_LT(Deviation(&sweep, p0.Get()), 1e-3);
    EXPECT_LT(Deviation(&sweep, p100.Get()), 1e-3);
  }
}

}  // namespace
}  // namespace galvorn
