#include "galvorn/sweep/shape/extract_comb_for_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/linear_coupling.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

TEST(GuideTgtTest, KeepsItsOwnPlaneAndOnlyTheContinuitiesItKnows) {
  QelMathPlane plane(QelMathPoint(1, 2, 3), QelMathVector(0, 0, 1));
  QelGuideTgt record(&plane);
  ASSERT_NE(record.plane, nullptr);
  EXPECT_NE(record.plane, &plane);
  EXPECT_NEAR((record.plane->GetNormal() - plane.GetNormal()).Norm(), 0.0, 1e-15);
  EXPECT_EQ(record.continuity, 1);
  record.SetContinuity(2);
  record.SetContinuity(3);
  EXPECT_EQ(record.continuity, 2);
  EXPECT_EQ(QelGuideTgt(nullptr).plane, nullptr);
}

class ExtractCombForSweepTest : public GeometryTest {
 protected:
  /// Profiles that all start at the origin and leave it along the given derivatives.
  /// Each goes on from the end of its leg along `turn`.
  QelFrFSetOfBaseCurves* Fan(const std::vector<QelMathVector>& legs,
                             const QelMathVector& turn = QelMathVector(0, 0, 1)) {
    std::vector<QelFrFCompositeCurve*> raw;
    for (const QelMathVector& leg : legs) {
      const QelMathPoint end = QelMathPoint(0, 0, 0) + leg;
      _Chains.push_back(sample_chains::Polyline(factory, config, {{0, 0, 0}, end, end + turn}));
      raw.push_back(_Chains.back().Get());
    }
    std::vector<int> orientations(raw.size(), 1);
    QelFrFSetOfBaseCurves* set =
        CreateSetOfBaseCurves(owner, static_cast<int>(raw.size()), raw.data(), orientations.data(),
                              0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0.0, 0);
    _Sets.push_back(set);
    return set;
  }

  /// The tangency plane set on the first vertex, or null, after a run with a start point guide.
  /// With a start continuity, the first profile leaves along `vectors` or its supports.
  std::unique_ptr<QelMathPlane> PlaneAtStart(QelFrFSetOfBaseCurves* set, int continuity = 0,
                                             QelMathVector* vectors = nullptr,
                                             QelFrFMovingFrame* frame = nullptr) {
    QelFrFExtractCombForSweep extraction(factory, config);
    QelMathPoint origin(0, 0, 0);
    QelBreakInfo** infos = nullptr;
    EXPECT_EQ(extraction.GetBreakInfo(infos), 0);
    extraction.SetData(continuity, 0, vectors, nullptr, nullptr, nullptr, nullptr, set, frame,
                       nullptr, &origin, nullptr, 0);
    extraction.Run();
    extraction.Run();  // a second run changes nothing
    EXPECT_EQ(extraction.GetBreakInfo(infos), 1);
    std::unique_ptr<QelMathPlane> plane;
    EXPECT_TRUE(infos[0]->IsOnGuide());
    if (infos[0]->TransversalTgt()) {
      plane = std::make_unique<QelMathPlane>(*infos[0]->TransversalTgt());
      EXPECT_EQ(infos[0]->GetReferenceContinuity(), 1);
    }
    for (int v = 0; v < 3; ++v) delete infos[v];
    delete[] infos;
    return plane;
  }

  ~ExtractCombForSweepTest() override {
    for (QelFrFSetOfBaseCurves* set : _Sets) Remove(set);
  }

  QelFrFObject owner{factory, config};

 private:
  std::vector<QelChainRef> _Chains;
  std::vector<QelFrFSetOfBaseCurves*> _Sets;
};

TEST_F(ExtractCombForSweepTest, APointGuideGetsThePlaneOfTheProfilesLeavingIt) {
  // Coplanar legs in y = 0: the plane's normal is the y axis.
  std::unique_ptr<QelMathPlane> plane = PlaneAtStart(Fan({{10, 0, 0}, {10, 0, 5}, {10, 0, 10}}));
  ASSERT_NE(plane, nullptr);
  EXPECT_NEAR(std::fabs(plane->GetNormal().GetY()), 1.0, 1e-12);
  // Legs that span space, and a single profile, give none.
  EXPECT_EQ(PlaneAtStart(Fan({{10, 0, 0}, {0, 10, 0}, {0, 0, 10}})), nullptr);
  EXPECT_EQ(PlaneAtStart(Fan({{10, 0, 0}})), nullptr);
}

TEST_F(ExtractCombForSweepTest, GettersBeforeARun) {
  QelFrFExtractCombForSweep extraction(factory, config);
  QelFrFSetOfBaseCurves* set = Fan({{10, 0, 0}, {10, 0, 5}});
  extraction.SetData(0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, set, nullptr, nullptr,
                     nullptr, nullptr, 0);
  QelFrFNurbsMultiForm* slot[1] = {nullptr};
  QelFrFNurbsMultiForm** combs = slot;  // cleared by the getter
  EXPECT_EQ(extraction.GetProfileComb(0, 2, combs), 1);
  EXPECT_EQ(combs, nullptr);
  EXPECT_EQ(extraction.GetProfileComb(5, 1, combs), 0);
  QelFrFNormalMultiComb** guides = nullptr;
  int count = -1;
  EXPECT_EQ(extraction.GetGuideCombs(guides, count), 1);
  EXPECT_EQ(guides, nullptr);
  EXPECT_EQ(count, 0);
}

/// A straight spine through the origin, of that derivative.
class SpineFrame : public sweep_doubles::NullFrame {
 public:
  SpineFrame(const QelFrFObject& model, QelMathVector tangent,
             QelMathPoint point = QelMathPoint(0, 0, 0),
             QelMathVector second = QelMathVector(0, 0, 0))
      : NullFrame(model), _Point(point), _Tangent(tangent), _Second(second) {}
  bool GetPointAndNormalDerivatives(double, QelMathPoint* point, QelMathVector*,
                                    QelMathVector* first, QelMathVector*, QelMathVector* second,
                                    QelMathVector*) override {
    if (point) *point = _Point;
    if (first) *first = _Tangent;
    if (second) *second = _Second;
    return true;
  }

 private:
  QelMathPoint _Point;
  QelMathVector _Tangent;
  QelMathVector _Second;
};

TEST_F(ExtractCombForSweepTest, AnImposedVectorAtAPointGuideMustLieInThePlaneOfTheProfiles) {
  // The profiles leave the origin in the plane y = 0; the first then turns along y, so that it
  // lies in z = 0 and the vector it is swept along may leave it across that plane.
  SpineFrame spine(owner, {0, 0, 2});
  const std::vector<QelMathVector> legs = {{10, 0, 0}, {10, 0, 5}, {10, 0, 10}};
  QelMathVector inPlane(0, 0, 1);
  std::unique_ptr<QelMathPlane> plane = PlaneAtStart(Fan(legs, {0, 5, 0}), 1, &inPlane, &spine);
  ASSERT_NE(plane, nullptr);
  EXPECT_NEAR(std::fabs(plane->GetNormal().GetY()), 1.0, 1e-12);
  // A vector across that plane leaves the point guide without one.
  QelMathVector across(0, 1, 1);
  EXPECT_EQ(PlaneAtStart(Fan(legs, {0, 5, 0}), 1, &across, &spine), nullptr);
}

/// The linear coupling, whose guide derivatives are the guides' own.
class PositionCoupling : public sweep_doubles::LinearCoupling {
 public:
  using LinearCoupling::LinearCoupling;
  /// The derivative is the guide's own, by its parameter.
  bool EvalGuideWithDerivatives(double w, int i, QelFrFCCvParam& position, double* first,
                                double*) override {
    QelFrFCCvParam positions[1];
    GetCcvParamsOnAllGuides(w, positions);
    position = positions[0];
    const QelMathVector d = GetGuide(i)->EvalFirstDerivative(position);
    if (first) d.GetCoord(first);
    return true;
  }
};

/// The chain of one curve on a support.
QelChainRef OnSupport(QelPCurve* curve) {
  QelPCurve* curves[] = {curve};
  QelCrvLimits limits[1];
  curve->GetLimits(limits[0]);
  int orientations[] = {1};
  int sides[] = {1};
  return QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(1, limits, orientations, sides, nullptr, nullptr, curves));
}

/// The arc of radius 10 about the z axis from 0.2 to 1.4 radians at height 0, on its cylinder,
/// as the only profile of a set.
struct ArcAboutTheAxis {
  ArcAboutTheAxis(QelGeoFactory* factory, QelFrFObject& owner) {
    QelCylinder* cylinder = factory->CreateCylinder(QelMathOIJK, 10, -5, 5, 0, 2);
    const QelSurLimits window = cylinder->GetLimits();
    profile = OnSupport(factory->CreatePLine(QelSurParam(0.1, 0.5, window),
                                             QelSurParam(0.7, 0.5, window), cylinder));
    QelFrFCompositeCurve* chains[] = {profile.Get()};
    int orientations[] = {1};
    set = CreateSetOfBaseCurves(owner, 1, chains, orientations, 0, 0, nullptr, nullptr, nullptr,
                                nullptr, 0, 0, 0, 0.0, 0);
  }
  ~ArcAboutTheAxis() { Remove(set); }
  ArcAboutTheAxis(const ArcAboutTheAxis&) = delete;
  ArcAboutTheAxis& operator=(const ArcAboutTheAxis&) = delete;

  QelChainRef profile;
  QelFrFSetOfBaseCurves* set = nullptr;
};

TEST_F(ExtractCombForSweepTest, AProfileOnACylinderAboutTheSpineGetsACombAlongTheAxis) {
  // The arc about the spine's axis z.
  const ArcAboutTheAxis arc(factory, owner);
  QelFrFSetOfBaseCurves* set = arc.set;
  SpineFrame spine(owner, {0, 0, 2});
  // Tangency and curvature fitted with the profile; a smoothing apart from the comb (an angle
  // tolerance of a degree); the former separate fitting and the comb before its smoothing.
  const struct {
    int level, continuity, forms;
    double angle;
  } cases[] = {{GetKqfVyrLevel(), 1, 2, 0.0},
               {GetKqfVyrLevel(), 2, 3, 0.0},
               {GetKqfVyrLevel(), 1, 2, QelDegreeToRadian},
               {QelVyrVersionLevel_Loft_NewFitOnProfileCombs - 1, 1, 2, 0.0},
               {QelVyrVersionLevel_Loft_SmoothedProfileComb - 1, 2, 3, 0.0}};
  for (const auto& c : cases) {
    QelFrFExtractCombForSweep extraction(factory, GetVyrSoftwareConfiguration(c.level));
    if (c.angle > 0) extraction.SetProfileTolerance(0.0, c.angle);
    extraction.SetData(c.continuity, 0, nullptr, nullptr, nullptr, nullptr, nullptr, set, &spine,
                       nullptr, nullptr, nullptr, 0);
    extraction.Run();
    QelFrFNurbsMultiForm** combs = nullptr;
    ASSERT_EQ(extraction.GetProfileComb(0, 1, combs), 1);
    ASSERT_NE(combs, nullptr);
    std::unique_ptr<QelFrFNurbsMultiForm> comb(combs[0]);
    delete[] combs;
    ASSERT_NE(comb, nullptr);
    EXPECT_EQ(comb->GetNumberOfForms(), c.forms) << c.level;
    double low = 0;
    double high = 0;
    comb->GetLimits(low, high);
    double worstDistance = 0;
    double worstAngle = 0;
    for (int k = 0; k <= 40; ++k) {
      const double t = low + (high - low) * k / 40.0;
      const QelMathPoint onArc = comb->EvalPoint(t, 1);
      const QelMathVector vector = comb->EvalPoint(t, 2) - onArc;
      worstDistance =
          std::max(worstDistance, std::fabs(std::hypot(onArc.GetX(), onArc.GetY()) - 10));
      worstDistance = std::max(worstDistance, std::fabs(onArc.GetZ()));
      worstAngle = std::max(worstAngle, vector.GetAngleTo(QelMathVector(0, 0, 1)));
    }
    EXPECT_LT(worstDistance, 1e-3) << c.level;                          // the length tolerance
    EXPECT_LT(worstAngle, 0.2 * factory->GetResolution(1)) << c.level;  // the fit angle
  }
}

TEST_F(ExtractCombForSweepTest, BothEndsOfASingleProfileAreFittedTogether) {
  // The arc of the test above, with conditions at its two ends: curvature and tangency are fitted
  // in one run, the last end's functions after the first's three; with tangency at the last end
  // only, a single profile hands that end out as profile 0, from its level on.
  const ArcAboutTheAxis arc(factory, owner);
  QelFrFSetOfBaseCurves* set = arc.set;
  SpineFrame spine(owner, {0, 0, 2});
  const struct {
    int level, start, end;
    std::vector<int> forms;  // of each array handed out by two calls for profile 0; 0 for none
  } cases[] = {{GetKqfVyrLevel(), 2, 1, {3, 2}},
               {GetKqfVyrLevel(), 0, 1, {2, 0}},
               {QelVyrVersionLevel_Loft_FirstOrLastRelimitationOnSingleProfile - 1, 0, 1, {0, 0}}};
  for (const auto& c : cases) {
    QelFrFExtractCombForSweep extraction(factory, GetVyrSoftwareConfiguration(c.level));
    extraction.SetData(c.start, c.end, nullptr, nullptr, nullptr, nullptr, nullptr, set, &spine,
                       nullptr, nullptr, nullptr, 0);
    extraction.Run();
    for (int call = 0; call < 2; ++call) {
      QelFrFNurbsMultiForm** combs = nullptr;
      ASSERT_EQ(extraction.GetProfileComb(0, 1, combs), 1);
      const std::unique_ptr<QelFrFNurbsMultiForm*[]> array(combs);
      const std::unique_ptr<QelFrFNurbsMultiForm> comb(combs ? combs[0] : nullptr);
      SCOPED_TRACE(testing::Message() << c.level << " " << c.start << c.end << " call " << call);
      if (c.forms[call] == 0) {
        EXPECT_EQ(comb, nullptr);
        continue;
      }
      ASSERT_NE(comb, nullptr);
      EXPECT_EQ(comb->GetNumberOfForms(), c.forms[call]);
      double low = 0;
      double high = 0;
      comb->GetLimits(low, high);
      for (double ratio : {0.0, 0.35, 1.0}) {
        const double t = low + (high - low) * ratio;
        const QelMathPoint onArc = comb->EvalPoint(t, 1);
        EXPECT_NEAR(std::hypot(onArc.GetX(), onArc.GetY()), 10, 1e-3);
        EXPECT_LT((comb->EvalPoint(t, 2) - onArc).GetAngleTo(QelMathVector(0, 0, 1)),
                  0.2 * factory->GetResolution(1));
      }
    }
  }
}

TEST_F(ExtractCombForSweepTest, AlongACurvedSpineTheCombIsAsLongAsTheSpeedAtItsDistance) {
  // The spine turns about the z axis with radius 10 at speed 10: a point at distance x from the
  // axis moves at speed x. The profile, a quarter circle in y = 0 from (5, 0, 0) to (15, 0, 10), is
  // the section of a cylinder about y that the surface continues along y.
  const QelMathAxis axis(QelMathPoint(5, 0, 10), QelMathVector(0, 0, -1), QelMathVector(1, 0, 0),
                         QelMathVector(0, -1, 0));
  QelCylinder* cylinder = factory->CreateCylinder(axis, 10, -5, 5, 0, QelPI);
  const QelSurLimits window = cylinder->GetLimits();
  QelChainRef profile = OnSupport(
      factory->CreatePLine(QelSurParam(0.0, 0.5, window), QelSurParam(0.5, 0.5, window), cylinder));
  QelFrFCompositeCurve* chains[] = {profile.Get()};
  int orientations[] = {1};
  QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(owner, 1, chains, orientations, 0, 0, nullptr,
                                                     nullptr, nullptr, nullptr, 0, 0, 0, 0.0, 0);
  SpineFrame spine(owner, {0, 10, 0}, {10, 0, 0}, {-10, 0, 0});
  // The speed laws, and the law of norms through the vertices before them.
  for (int level :
       {int(GetKqfVyrLevel()), QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLaw - 1}) {
    QelFrFExtractCombForSweep extraction(factory, GetVyrSoftwareConfiguration(level));
    extraction.SetData(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, set, &spine, nullptr,
                       nullptr, nullptr, 0);
    extraction.Run();
    QelFrFNurbsMultiForm** combs = nullptr;
    ASSERT_EQ(extraction.GetProfileComb(0, 1, combs), 1);
    ASSERT_NE(combs, nullptr);
    std::unique_ptr<QelFrFNurbsMultiForm> comb(combs[0]);
    delete[] combs;
    double low = 0;
    double high = 0;
    comb->GetLimits(low, high);
    double worstLength = 0;
    double worstAngle = 0;
    for (int k = 0; k <= 20; ++k) {
      const double t = low + (high - low) * k / 20.0;
      const QelMathPoint onProfile = comb->EvalPoint(t, 1);
      const QelMathVector vector = comb->EvalPoint(t, 2) - onProfile;
      worstLength = std::max(worstLength, std::fabs(vector.Norm() - onProfile.GetX()));
      worstAngle = std::max(worstAngle, vector.GetAngleTo(QelMathVector(0, 1, 0)));
    }
    // The law of norms through the two vertices runs linearly along the arc: up to 2.1 short,
    // where cos t = 2 / pi.
    if (level == GetKqfVyrLevel()) {
      EXPECT_LT(worstLength, 2e-3);  // the fitting tolerance of both forms
    } else {
      const double t = std::acos(2 / QelPI);
      EXPECT_NEAR(worstLength, 10 * std::sin(t) - 20 * t / QelPI, 0.02);
    }
    EXPECT_LT(worstAngle, 0.2 * factory->GetResolution(1)) << level;
  }
  Remove(set);
}

class GuideCombTest : public ExtractCombForSweepTest {
 protected:
  /// The guide runs along x on the floor z = 0; three profiles leave it at x = 20, 50, 80
  /// along y, tilted out of the floor by `tilt` radians.
  void SetUp() override {
    const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
    QelMathGridOfPoints poles(2, 2);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(-10 + 120.0 * i, -30 + 60.0 * j, 0);
    QelNurbsSurface* floor = factory->CreateNurbsSurface(knots, knots, false, poles);
    const double a = 10.0 / 120.0;
    _Guide = OnSupport(factory->CreatePLine(QelSurParam(a, 0.5), QelSurParam(1 - a, 0.5), floor));
  }

  /// Keeps the break information and guide comb of the first vertex on the guide; answers the
  /// error's class and identifier, or "". `tilt` turns the profiles out of the floor, `turn`
  /// within it towards +x.
  std::string Run(double tilt, QelGuideTgt* record, int startContinuity,
                  QelMathVector* startVectors = nullptr, int level = GetKqfVyrLevel(),
                  double turn = 0.0) {
    const auto leg = [&](double x) {
      const QelMathPoint start(x, 0, 0);
      const QelMathVector along(10 * std::cos(tilt) * std::sin(turn),
                                10 * std::cos(tilt) * std::cos(turn), 10 * std::sin(tilt));
      return sample_chains::Polyline(factory, config, {start, start + along});
    };
    return Run(leg, record, startContinuity, startVectors, level);
  }

  /// The same with the profile that `profileAt` makes at each x.
  template <class Maker>
  std::string Run(const Maker& profileAt, QelGuideTgt* record, int startContinuity,
                  QelMathVector* startVectors, int level) {
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    std::vector<QelChainRef> profiles;
    std::vector<QelFrFCompositeCurve*> raw;
    for (double x : {20.0, 50.0, 80.0}) {
      profiles.push_back(profileAt(x));
      raw.push_back(profiles.back().Get());
    }
    std::vector<int> orientations = _Orientations;
    QelFrFSetOfBaseCurves* set =
        CreateSetOfBaseCurves(owner, 3, raw.data(), orientations.data(), 0, 0, nullptr, nullptr,
                              nullptr, nullptr, 0, 0, 0, 0.0, 0);
    QelFrFCompositeCurve* guides[] = {_Guide.Get()};
    QelFrFSweepMesh mesh(factory, raw.data(), 3, guides, 1, orientations.data(), configuration);
    mesh.Run();
    PositionCoupling coupling(owner, {_Guide.Get()}, {_CouplingOrientation});
    SpineFrame spine(owner, {1, 0, 0});
    QelGuideTgt* records[] = {record};
    std::optional<ObjectCountCheck> unchanged;
    if (_CheckObjects) unchanged.emplace(factory);
    QelFrFExtractCombForSweep extraction(factory, configuration);
    extraction.SetData(startContinuity, 0, startVectors, nullptr, nullptr, records, &mesh, set,
                       &spine, &coupling, nullptr, nullptr, 0);
    std::string outcome;
    try {
      extraction.Run();
      QelFrFNormalMultiComb** combs = nullptr;
      int count = 0;
      extraction.GetGuideCombs(combs, count);
      QelBreakInfo** infos = nullptr;
      extraction.GetBreakInfo(infos);
      // The first vertex on the guide is kept.
      const int vertices = raw[0]->GetNumberOfCurves() + 1;
      int kept = 0;
      while (infos && kept + 1 < vertices && !infos[kept]->IsOnGuide()) ++kept;
      for (int v = 0; v < vertices; ++v) {
        QelFrFNormalMultiComb* comb = combs && v < count ? combs[v] : nullptr;
        if (v == kept) {
          _Comb.reset(comb);
          _Info.reset(infos ? infos[v] : nullptr);
        } else {
          Remove(comb);
          if (infos) delete infos[v];
        }
      }
      delete[] infos;
      delete[] combs;
      QelFrFNurbsMultiForm** forms = nullptr;
      extraction.GetProfileComb(0, 1, forms);
      for (int i = 0; forms && i + 1 < vertices; ++i) delete forms[i];
      delete[] forms;
    } catch (const QelError& error) {
      outcome = std::string(error.IsA()) + " " + error.GetMsgId();
    }
    unchanged.reset();
    Remove(set);
    return outcome;
  }

  QelChainRef _Guide;
  bool _CheckObjects = false;  ///< that a run leaves the factory as it found it
  int _CouplingOrientation = 1;
  std::vector<int> _Orientations{1, 1, 1};  ///< of the profiles in their set
  std::unique_ptr<QelFrFNormalMultiComb> _Comb;
  std::unique_ptr<QelBreakInfo> _Info;
};

TEST_F(GuideCombTest, AProfileLeavingTheSupportOnEitherSideIsRefused) {
  QelGuideTgt tangency(nullptr);
  // Refused where the profile is measured, before any guide comb is built; the laws leave, and
  // so does the first profile's comb when one was made.
  _CheckObjects = true;
  QelMathVector along(1, 0, 0);
  for (int continuity : {0, 1}) {
    for (double degrees : {5.0, -5.0}) {
      EXPECT_EQ(
          Run(degrees * QelDegreeToRadian, &tangency, continuity, continuity ? &along : nullptr),
          "QelTopOpInError GeoOpInLoftNonTangentSection_ERR_3016")
          << degrees << " " << continuity;
    }
  }
}

TEST_F(GuideCombTest, AProfileInTheSupportGivesTheSupportNormalAlongTheGuide) {
  QelGuideTgt tangency(nullptr);
  // The newest level, the former vertex frames, and the border-mode comb without compatibility.
  for (int level : {int(GetKqfVyrLevel()), QelVyrVersionLevel_Sweep_ExtractCombOnGuide - 1,
                    QelVyrVersionLevel_Sweep_Comb_Compatibility - 1}) {
    ASSERT_EQ(Run(0.0, &tangency, 0, nullptr, level), "") << level;
    ASSERT_NE(_Comb, nullptr);
    ASSERT_NE(_Info, nullptr);
    EXPECT_TRUE(_Info->IsOnGuide());
    EXPECT_EQ(_Info->GuideRank(), 1);
    EXPECT_EQ(_Info->GetReferenceContinuity(), 1);
    QelCrvLimits limits;
    ASSERT_NE(_Comb->GetContactCurve(1, &limits), nullptr);
    for (double ratio : {0.0, 0.3, 0.77, 1.0}) {
      QelMathDirection normal;
      _Comb->EvalNormal(1, QelCrvParam(ratio, limits), normal);
      EXPECT_NEAR(std::fabs(normal.GetZ()), 1.0, 1e-9) << level << " " << ratio;
    }
    _Comb.reset();
  }
}

TEST_F(GuideCombTest, AReferencePlaneAlongTheGuideTakesTangencyOnly) {
  // The plane y = 0 through the guide: the profiles leave it along its normal.
  const QelMathPlane plane(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0));
  QelGuideTgt tangency(&plane);
  ASSERT_EQ(Run(0.0, &tangency, 0), "");
  ASSERT_NE(_Info, nullptr);
  EXPECT_TRUE(_Info->WithReferencePlane());
  QelGuideTgt curvature(&plane);
  curvature.SetContinuity(2);
  EXPECT_EQ(Run(0.0, &curvature, 0).substr(0, 15), "QelVyrNullError");
  // A profile that turns away from the plane's normal within the support is refused, to
  // either side.
  for (double degrees : {5.0, -5.0}) {
    EXPECT_EQ(Run(0.0, &tangency, 0, nullptr, GetKqfVyrLevel(), degrees * QelDegreeToRadian),
              "QelTopOpInError GeoOpInLoftNonTangentSection_ERR_3016")
        << degrees;
  }
}

TEST_F(GuideCombTest, WithoutTangencyTheCombIsBuiltForTheCurvatureCornerAndDropped) {
  // No record, curvature at the first profile: the guide comb only serves the checks.
  QelMathVector along(1, 0, 0);
  ASSERT_EQ(Run(0.0, nullptr, 2, &along), "");
  EXPECT_EQ(_Comb, nullptr);
  ASSERT_NE(_Info, nullptr);
  EXPECT_TRUE(_Info->IsOnGuide());
  EXPECT_EQ(_Info->GuideRank(), 1);
  // Without curvature anywhere the guide is skipped.
  ASSERT_EQ(Run(0.0, nullptr, 1, &along), "");
  EXPECT_EQ(_Comb, nullptr);
  EXPECT_TRUE(_Info->IsOnGuide());
}

TEST_F(GuideCombTest, ProfilesKeepOneSupportNormalAcrossTheirVertexOnTheGuide) {
  // Profiles of three curves cross the guide at their vertex 1: two curves on the floor, then a
  // fold up the wall y = 10. The last profile is stored reversed, so its chain meets the guide
  // at its vertex 2, between two floor curves; its vertex 1 is the fold.
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints floorPoles(2, 2);
  QelMathGridOfPoints wallPoles(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      floorPoles(i, j) = QelMathPoint(-10 + 120.0 * i, -30 + 60.0 * j, 0);
      wallPoles(i, j) = QelMathPoint(-10 + 120.0 * i, 10, -10 + 40.0 * j);
    }
  }
  QelNurbsSurface* floor = factory->CreateNurbsSurface(knots, knots, false, floorPoles);
  QelNurbsSurface* wall = factory->CreateNurbsSurface(knots, knots, false, wallPoles);
  const auto chainOf = [&](std::vector<QelPCurve*> curves) {
    const int count = static_cast<int>(curves.size());
    std::vector<QelCrvLimits> limits(curves.size());
    for (int k = 0; k < count; ++k) curves[k]->GetLimits(limits[k]);
    std::vector<int> orientations(curves.size(), 1);
    std::vector<int> sides(curves.size(), 1);
    return QelChainRef::Adopt(QelInternalCreateCompositeCurve(
        count, limits.data(), orientations.data(), sides.data(), nullptr, nullptr, curves.data()));
  };
  const auto folded = [&](double x) {
    const double u = (x + 10) / 120;
    const auto onFloor = [&](double y0, double y1) {
      return factory->CreatePLine(QelSurParam(u, (y0 + 30) / 60), QelSurParam(u, (y1 + 30) / 60),
                                  floor);
    };
    const auto onWall = [&](double z0, double z1) {
      return factory->CreatePLine(QelSurParam(u, (z0 + 10) / 40), QelSurParam(u, (z1 + 10) / 40),
                                  wall);
    };
    if (x < 70) return chainOf({onFloor(-10, 0), onFloor(0, 10), onWall(0, 10)});
    return chainOf({onWall(10, 0), onFloor(10, 0), onFloor(0, -10)});
  };
  _Orientations = {1, 1, -1};
  QelGuideTgt tangency(nullptr);
  ASSERT_EQ(Run(folded, &tangency, 0, nullptr, GetKqfVyrLevel()), "");
  ASSERT_NE(_Info, nullptr);
  EXPECT_EQ(_Info->GuideRank(), 1);
  EXPECT_NE(_Comb, nullptr);

  // Profiles that go on from the guide over a plane turned by 30 degrees about their tangent
  // there: tangent across the vertex, but not on one support normal.
  const auto turned = [&](double x) {
    const double angle = 30 * QelDegreeToRadian;
    QelMathGridOfPoints poles(2, 2);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        const double s = -10 + 20.0 * j;
        poles(i, j) = QelMathPoint(x + s * std::cos(angle), -30 + 60.0 * i, s * std::sin(angle));
      }
    }
    QelNurbsSurface* slope = factory->CreateNurbsSurface(knots, knots, false, poles);
    const double u = (x + 10) / 120;
    return chainOf(
        {factory->CreatePLine(QelSurParam(u, 20.0 / 60), QelSurParam(u, 0.5), floor),
         factory->CreatePLine(QelSurParam(0.5, 0.5), QelSurParam(40.0 / 60, 0.5), slope)});
  };
  _Orientations = {1, 1, 1};
  EXPECT_EQ(Run(turned, &tangency, 0, nullptr, GetKqfVyrLevel()),
            "QelGeoOpInError GeoOpInLoftInvalidTangency_ERR_3003");
}

TEST_F(GuideCombTest, CurvatureAlongTheGuideIsComparedAsCurvatureVectors) {
  // The guide runs along the top line z = 20 of the cylinder of radius 20 about the x axis.
  const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1),
                         QelMathVector(1, 0, 0));
  QelCylinder* cylinder = factory->CreateCylinder(axis, 20, -10, 110, 0, QelPI);
  const QelSurLimits window = cylinder->GetLimits();
  const double a = 10.0 / 120.0;
  _Guide = OnSupport(
      factory->CreatePLine(QelSurParam(0.5, a, window), QelSurParam(0.5, 1 - a, window), cylinder));
  // Arcs of the cylinder's own sections leave the guide with its curvature, to either side; the
  // side towards +y is the one where the support normal is turned over.
  const auto arc = [&](double side) {
    return [this, side](double x) {
      const QelMathPlane plane(QelMathPoint(x, 0, 0), QelMathVector(0, 0, 1),
                               QelMathVector(0, side, 0));
      return sample_chains::Of({factory->CreateCircle(20, plane, 0, 0.5)}, config);
    };
  };
  const auto straight = [this](double x) {
    const QelMathPoint start(x, 0, 20);
    return sample_chains::Polyline(factory, config, {start, start + QelMathVector(0, 10, 0)});
  };
  QelGuideTgt curvature(nullptr);
  curvature.SetContinuity(2);
  const int level = GetKqfVyrLevel();
  EXPECT_EQ(Run(arc(1.0), &curvature, 0, nullptr, level), "");
  EXPECT_EQ(Run(arc(-1.0), &curvature, 0, nullptr, level), "");
  EXPECT_EQ(Run(straight, &curvature, 0, nullptr, level),
            "QelTopOpInError GeoOpInLoftNonTangentSection_ERR_3016");
  // Tangency alone takes the straight profile.
  QelGuideTgt tangency(nullptr);
  EXPECT_EQ(Run(straight, &tangency, 0, nullptr, level), "");
}

TEST_F(GuideCombTest, AGuideAgainstTheCouplingGivesTheCombOfTheReversedGuide) {
  // A guide of two curves winding over the cylinder of radius 20 about the x axis; the profiles
  // are rulings, so the comb's normal is the cylinder's.
  const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1),
                         QelMathVector(1, 0, 0));
  QelCylinder* cylinder = factory->CreateCylinder(axis, 20, -10, 110, 0, QelPI);
  const QelSurLimits window = cylinder->GetLimits();
  const auto at = [&](double x) {
    return QelSurParam(0.3 + 0.4 * x / 100, (x + 10) / 120, window);
  };
  const auto guide = [&](bool reversed) {
    QelPCurve* halves[2];
    if (!reversed) {
      halves[0] = factory->CreatePLine(at(0), at(35), cylinder);
      halves[1] = factory->CreatePLine(at(35), at(100), cylinder);
    } else {
      halves[0] = factory->CreatePLine(at(100), at(35), cylinder);
      halves[1] = factory->CreatePLine(at(35), at(0), cylinder);
    }
    QelCrvLimits limits[2];
    halves[0]->GetLimits(limits[0]);
    halves[1]->GetLimits(limits[1]);
    int orientations[] = {1, 1};
    int sides[] = {1, 1};
    return QelChainRef::Adopt(
        QelInternalCreateCompositeCurve(2, limits, orientations, sides, nullptr, nullptr, halves));
  };
  const auto ruling = [&](double x) {
    const QelMathPoint start = cylinder->EvalPoint(at(x));
    return sample_chains::Polyline(factory, config, {start, start + QelMathVector(10, 0, 0)});
  };
  QelGuideTgt tangency(nullptr);
  const int level = GetKqfVyrLevel();
  // The normal of comb j at ratio r of its contact curve.
  const auto normalAt = [&](int comb, double ratio) {
    QelCrvLimits limits;
    _Comb->GetContactCurve(comb, &limits);
    QelMathDirection normal;
    _Comb->EvalNormal(comb, QelCrvParam(ratio, limits), normal);
    return QelMathVector(normal);
  };
  _Guide = guide(false);
  _CouplingOrientation = -1;
  ASSERT_EQ(Run(ruling, &tangency, 0, nullptr, level), "");
  ASSERT_NE(_Comb, nullptr);
  std::vector<QelMathVector> against;
  for (int j = 1; j <= 2; ++j)
    for (double r : {0.0, 0.4, 1.0}) against.push_back(normalAt(j, r));
  _Guide = guide(true);
  _CouplingOrientation = 1;
  ASSERT_EQ(Run(ruling, &tangency, 0, nullptr, level), "");
  ASSERT_NE(_Comb, nullptr);
  int k = 0;
  for (int j = 1; j <= 2; ++j) {
    for (double r : {0.0, 0.4, 1.0}) {
      // The same point is comb 3 - j at ratio 1 - r of the reversed guide.
      const QelMathVector same = normalAt(3 - j, 1.0 - r);
      EXPECT_NEAR((against[k] - same).Norm(), 0.0, 1e-9) << j << " " << r;
      // Both are the cylinder's normal there, up to the side.
      const QelMathPoint point = _Guide->EvalPoint(
          QelFrFCCvParam(2 - j, QelCrvParam(1.0 - r, _Guide->GetCurveLimits(2 - j))));
      const QelMathVector radial = QelMathVector(0, point.GetY(), point.GetZ()).Normalized();
      EXPECT_NEAR(std::fabs(same.Dot(radial)), 1.0, 1e-9) << j << " " << r;
      ++k;
    }
  }
}

// The profiles cross the guide inside its curve, leaving it to either side of the support, across
// it or obliquely, and tilted out of the floor by less than the angular resolution. At every
// crossing the comb's normal is normal to the profile, on the side of t x Tp whichever side the
// profiles take. A normal is imposed at the crossings and at the guide's ends: with the ends'
// frame left on the support's side, the two disagreed and the crossings' tilt was lost.
TEST_F(GuideCombTest, ProfilesCrossingInsideTheGuideLeaveTheirTiltInTheComb) {
  QelGuideTgt tangency(nullptr);
  const double tilt = 0.0005;
  const QelMathVector t(1, 0, 0);
  for (double turn : {0.0, QelPI, 0.5, QelPI - 0.5}) {
    SCOPED_TRACE(turn);
    ASSERT_EQ(Run(tilt, &tangency, 0, nullptr, GetKqfVyrLevel(), turn), "");
    ASSERT_NE(_Comb, nullptr);
    const QelMathVector tp(std::cos(tilt) * std::sin(turn), std::cos(tilt) * std::cos(turn),
                           std::sin(tilt));
    const QelMathVector side = t.Cross(tp).Normalized();
    QelCrvLimits limits;
    _Comb->GetContactCurve(1, &limits);
    for (double x : {20.0, 50.0, 80.0}) {
      QelMathDirection normal;
      _Comb->EvalNormal(1, QelCrvParam(x / 100, limits), normal);
      const QelMathVector n(normal);
      EXPECT_NEAR(n.Dot(tp), 0.0, 1e-9) << x;
      EXPECT_GT(n.Dot(side), 1 - 1e-6) << x;
    }
    _Comb.reset();
  }
}

}  // namespace
}  // namespace galvorn
