#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/implicit_profile_factories.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/segment_normal_curves_function.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

constexpr double kTurn = 0.3 * QelDegreeToRadian;

// The guide y = z = 0 from x = 0 to 100: a p-line on the plane z = 0, then one on that plane
// turned by 0.3 degree about the x axis. Frame planes x = const, in two domains, one per line;
// a draft segment with phi = 0 on the chain's reference element.
class NormalSmoothingTest : public GeometryTest {
 protected:
  // The second line's plane turned by that angle; the frame domains listed from x = 100 down
  // when `decreasing`.
  void Build(double turn, bool decreasing = false) {
    QelPlane* flat = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    QelPlane* turned =
        factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0),
                                          QelMathVector(0, std::cos(turn), std::sin(turn))));
    QelCurve* lines[2] = {
        factory->CreatePLine(QelSurParam(0, 0, flat->GetParamReference()),
                             QelSurParam(50, 0, flat->GetParamReference()), flat),
        factory->CreatePLine(QelSurParam(50, 0, turned->GetParamReference()),
                             QelSurParam(100, 0, turned->GetParamReference()), turned)};
    guide = QelChainRef::Adopt(CreateCompositeCurve(2, lines));
    guide->SetSoftwareConfiguration(config);
    // A surface element that reads its normals off the chain: each line's own plane. The chain's
    // own element would not show the jump: its multi-comb already shares one direction there.
    QelCylinder* any =
        factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0),
                                            QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                                1, 0, 1, 0, Qel2PI);
    element.reset(CreateGeomRefElement(factory, config, any));
    element->SetCcv(guide.Get());
    frame = CreateOrthoMovingFrame(owner, guide.Get(), 1);
    QelList<QelFrFCompositeCurve*> guides{guide.Get()};
    coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
    QelMathInterval domains[2] = {QelMathInterval(0, 0.5), QelMathInterval(0.5, 1)};
    int curves[2] = {0, 1};
    if (decreasing) {
      std::swap(domains[0], domains[1]);
      std::swap(curves[0], curves[1]);
    }
    frame->SetDomains(domains, 2, curves, curves);
    coupling->SetDomains(domains, 2, QelRawCollint{curves[0], curves[1]},
                         QelRawCollint{curves[0], curves[1]});
    lowDomain = decreasing ? 1 : 0;
    QelFrFCompositeCurve* chains[1] = {guide.Get()};
    set = CreateSetOfGuides(owner, 1, chains, 0, nullptr, 0, nullptr);
  }
  ~NormalSmoothingTest() override { RemoveSweep(); }

  void MakeProfile(QelFrFRefElement* on, QelSoftwareConfiguration* level = nullptr) {
    constraint = CreateSweepConstraint(
        on, factory->CreateConstantLaw(0, 1, 0), nullptr, factory->CreateConstantLaw(0, 1, 2),
        factory->CreateConstantLaw(0, 1, 5), nullptr, nullptr, FrFG1);
    profile =
        CreateSegmentProfile(factory, level ? level : config, set, frame, coupling, &constraint, 1);
    ASSERT_EQ(profile->GetCase(), 4);
  }

  // The unit direction of the segment at w in domain d.
  QelMathVector Direction(int d, double w) {
    frame->SetCurrentDomain(d);
    coupling->SetCurrentDomain(d);
    double poles[6];
    EXPECT_TRUE(profile->EvalControlPoints(w, nullptr, QelFrFImplicitRequest_Poles, poles));
    return QelMathVector(poles[3] - poles[0], poles[4] - poles[1], poles[5] - poles[2])
        .Normalized();
  }

  std::vector<QelMathVector> Sample() {
    std::vector<QelMathVector> directions;
    for (int k = 0; k < 100; ++k) {
      const double w = (k + 0.5) / 100.0;
      directions.push_back(Direction(w < 0.5 ? lowDomain : 1 - lowDomain, w));
    }
    return directions;
  }

  void RemoveSweep() {
    Remove(profile);
    Remove(constraint);
    Remove(set);
    Remove(coupling);
    Remove(frame);
    profile = nullptr;
    constraint = nullptr;
    set = nullptr;
    coupling = nullptr;
    frame = nullptr;
  }

  QelFrFObject owner{factory, config};
  QelChainRef guide;
  std::unique_ptr<QelFrFRefElement> element;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
  QelFrFSetOfGuides* set = nullptr;
  QelFrFShapeConstraint* constraint = nullptr;
  QelFrFImplicitProfile* profile = nullptr;
  int lowDomain = 0;  // the domain of x below 50
};

TEST_F(NormalSmoothingTest, SmoothingClosesTheJumpOnce) {
  Build(kTurn);
  MakeProfile(element.get());
  EXPECT_NEAR(Direction(0, 0.5).AngleTo(Direction(1, 0.5)), kTurn, 1e-9);
  const std::vector<QelMathVector> raw = Sample();

  profile->SetSmoothing(0, nullptr);
  profile->SmoothNormal();  // mode 0: nothing, and smoothing stays pending
  EXPECT_NEAR(Direction(0, 0.5).AngleTo(Direction(1, 0.5)), kTurn, 1e-9);

  profile->SetSmoothing(1, nullptr);
  profile->SetSmoothTolerance(0.5 * QelDegreeToRadian);
  profile->SmoothNormal();
  EXPECT_LT(Direction(0, 0.5).AngleTo(Direction(1, 0.5)), 1e-6);
  const std::vector<QelMathVector> smoothed = Sample();
  for (std::size_t k = 0; k < raw.size(); ++k)
    EXPECT_LT(smoothed[k].AngleTo(raw[k]), 0.55 * QelDegreeToRadian) << k;

  profile->SmoothNormal();  // once only
  const std::vector<QelMathVector> again = Sample();
  for (std::size_t k = 0; k < raw.size(); ++k) EXPECT_EQ(again[k], smoothed[k]) << k;
}

// The same smoothing with the frame domains listed against the guide: the combs are built from
// the last domain down and their lists turned back, so each domain reads its own.
TEST_F(NormalSmoothingTest, DecreasingDomainsSmoothAlike) {
  std::vector<QelMathVector> smoothed[2];
  for (const bool decreasing : {false, true}) {
    SCOPED_TRACE(decreasing);
    Build(kTurn, decreasing);
    ASSERT_EQ(coupling->GetDomainOrientation(), decreasing ? -1 : 1);
    MakeProfile(element.get());
    const QelRawCollint kept{1};  // the connection at x = 50 stays: one curve a domain
    profile->SetSmoothing(1, &kept);
    profile->SetSmoothTolerance(0.5 * QelDegreeToRadian);
    profile->SmoothNormal();
    smoothed[decreasing] = Sample();
    RemoveSweep();
  }
  for (std::size_t k = 0; k < smoothed[0].size(); ++k)
    EXPECT_LT(smoothed[1][k].AngleTo(smoothed[0][k]), 1e-9) << k;
}

// The coupling's forced C1 cuts, here its test split of each domain at the middle, give two
// combs a domain, and the smoothed comb keeps one entry a domain: that of its first piece. With
// the connection between the domains kept, each domain reads its own plane's normal, unchanged,
// and the section still turns at x = 50, whichever way the domains are listed.
TEST_F(NormalSmoothingTest, CutDomainsKeepTheirFirstPiece) {
  struct ForcedSplit {
    ForcedSplit() {
      QelSetVyrDebugAvailable(true);
      setenv("VyrSweepC1ForceSplitForTest", "1", 1);
    }
    ~ForcedSplit() {
      unsetenv("VyrSweepC1ForceSplitForTest");
      QelSetVyrDebugAvailable(false);
    }
  } split;
  for (const bool decreasing : {false, true}) {
    SCOPED_TRACE(decreasing);
    Build(kTurn, decreasing);
    QelRawColldouble cuts;
    QelRawCollint cutDomains;
    coupling->ComputeC1Cuts(2, cuts, cutDomains, -1, -1);
    ASSERT_EQ(cuts.Size(), 2);
    MakeProfile(element.get());
    const std::vector<QelMathVector> raw = Sample();
    const QelRawCollint kept{2};  // between the second and the third comb
    profile->SetSmoothing(1, &kept);
    profile->SetSmoothTolerance(0.5 * QelDegreeToRadian);
    profile->SmoothNormal();
    const std::vector<QelMathVector> smoothed = Sample();
    for (std::size_t k = 0; k < raw.size(); ++k) EXPECT_LT(smoothed[k].AngleTo(raw[k]), 1e-9) << k;
    EXPECT_NEAR(Direction(lowDomain, 0.5).AngleTo(Direction(1 - lowDomain, 0.5)), kTurn, 1e-9);
    RemoveSweep();
  }
}

// Below the 2D comb cleaner the draft case smooths at its first evaluation: not at all before
// the new smoothing, by normal curves before the first comb cleaner, by combs after it.
TEST_F(NormalSmoothingTest, FormerGenerations) {
  const struct {
    int level;
    bool smooths;
  } rows[] = {{3400, false}, {3475, true}, {3490, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    Build(kTurn);
    MakeProfile(element.get(), GetVyrSoftwareConfiguration(row.level));
    profile->SetSmoothing(1, nullptr);
    profile->SetSmoothTolerance(0.5 * QelDegreeToRadian);
    const double jump = Direction(0, 0.5).AngleTo(Direction(1, 0.5));
    if (row.smooths) {
      EXPECT_LT(jump, 0.1 * kTurn);
    } else {
      EXPECT_NEAR(jump, kTurn, 1e-9);
    }
    RemoveSweep();
    guide = QelChainRef();
  }
}

TEST_F(NormalSmoothingTest, ContinuousElementsClearTheSmoothingWithoutIt) {
  Build(kTurn);
  QelPlane* flat = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  std::unique_ptr<QelFrFRefElement> plane(CreateGeomRefElement(factory, config, flat));
  MakeProfile(plane.get());
  profile->SetSmoothing(1, nullptr);
  profile->SmoothNormal();  // nothing to smooth; smoothing is no longer pending
  // The chain's element, given now, is no longer smoothed.
  profile->SetShapeConstraints(0, nullptr);
  Remove(constraint);
  constraint = CreateSweepConstraint(element.get(), factory->CreateConstantLaw(0, 1, 0), nullptr,
                                     factory->CreateConstantLaw(0, 1, 2),
                                     factory->CreateConstantLaw(0, 1, 5), nullptr, nullptr, FrFG1);
  profile->SetShapeConstraints(1, &constraint);
  profile->SmoothNormal();
  EXPECT_NEAR(Direction(0, 0.5).AngleTo(Direction(1, 0.5)), kTurn, 1e-9);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Curve 0 the guide point, curve 1 that point plus the support normal in the frame plane; their
// derivatives those of the points.
TEST_F(NormalSmoothingTest, SegmentNormalCurves) {
  Build(kTurn);
  QelSegmentNormalCurvesFunction function(element.get(), frame, coupling, 2);
  ASSERT_EQ(function.Check(), 0);
  const QelMathVector normal(0, -std::sin(kTurn), std::cos(kTurn));
  for (double t : {0.5, 0.7, 1.0}) {
    SCOPED_TRACE(t);
    double points[6], derivatives[6], before[6], after[6];
    function.EvalAllPoints(t, points);
    EXPECT_NEAR(points[0], 100 * t, 1e-9);
    const QelMathVector offset(points[3] - points[0], points[4] - points[1], points[5] - points[2]);
    EXPECT_LT((offset - normal).Norm(), 1e-9);
    function.EvalAllFirstDerivs(t, derivatives);
    const double h = 1e-5;
    function.EvalAllPoints(t - h, before);
    function.EvalAllPoints(std::min(t + h, 1.0), after);
    const double step = std::min(t + h, 1.0) - (t - h);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(derivatives[i], (after[i] - before[i]) / step, 1e-6);
  }
  EXPECT_EQ(frame->GetCurrentDomainIndex(), 1);  // left on its domain

  QelFrFCompositeCurve* chains[1] = {guide.Get()};
  QelFrFCoupling* curvilinear = CreateCurvilinearCoupling(owner, 1, 1, chains);
  std::unique_ptr<QelFrFRefElement> bare(
      CreateGeomRefElement(factory, config, element->GetGeometry()));
  EXPECT_EQ(QelSegmentNormalCurvesFunction(nullptr, frame, coupling, 1).Check(), 1);
  EXPECT_EQ(QelSegmentNormalCurvesFunction(bare.get(), frame, coupling, 1).Check(), 2);
  EXPECT_EQ(QelSegmentNormalCurvesFunction(element.get(), nullptr, coupling, 1).Check(), 3);
  EXPECT_EQ(QelSegmentNormalCurvesFunction(element.get(), frame, curvilinear, 1).Check(), 4);
  Remove(curvilinear);
}

// On a cylinder the support normal turns along the guide, so its derivative counts. The middle
// piece is stored against the chain and its frame speed differs from its neighbours'.
TEST_F(NormalSmoothingTest, SegmentNormalDerivativesMatchDifferencesOnAReversedCurve) {
  QelCylinder* cylinder =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(2, -1, 3), QelMathVector(0, 1, 0),
                                          QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                              8, -100, 200, 0, Qel2PI);
  const QelSurParamReference* on = cylinder->GetParamReference();
  guide = sample_chains::Of(
      {factory->CreatePLine(QelSurParam(0.2, 0, on), QelSurParam(0.5, 10, on), cylinder),
       factory->CreatePLine(QelSurParam(0.6, 30, on), QelSurParam(0.5, 10, on), cylinder),
       factory->CreatePLine(QelSurParam(0.6, 30, on), QelSurParam(1.0, 35, on), cylinder)},
      config);
  ASSERT_EQ(guide->GetOrientation(1), -1);
  element.reset(CreateCcvRefElement(factory, guide.Get(), nullptr, 0, -1, GetKqfVyrLevel(), 0, 0));
  frame = CreateOrthoMovingFrame(owner, guide.Get(), 1);
  QelList<QelFrFCompositeCurve*> guides{guide.Get()};
  coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
  QelMathInterval domains[3];
  for (int i = 0; i < 3; ++i) {
    const QelCrvLimits limits = guide->GetCurveLimits(i);
    double a = 0.0;
    double b = 0.0;
    frame->GetFrameParam(QelFrFCCvParam(i, limits.GetLow()), a);
    frame->GetFrameParam(QelFrFCCvParam(i, limits.GetHigh()), b);
    domains[i] = QelMathInterval(std::min(a, b), std::max(a, b));
  }
  int curves[3] = {0, 1, 2};
  frame->SetDomains(domains, 3, curves, curves);
  coupling->SetDomains(domains, 3, QelRawCollint{0, 1, 2}, QelRawCollint{0, 1, 2});

  QelSegmentNormalCurvesFunction function(element.get(), frame, coupling, 2);
  ASSERT_EQ(function.Check(), 0);
  for (double ratio : {0.25, 0.5, 0.8}) {
    const double t = domains[1].GetStart() + ratio * domains[1].GetLength();
    SCOPED_TRACE(t);
    const double h = 1e-5;
    double ahead[6], behind[6], derivative[6];
    function.EvalAllPoints(t + h, ahead);
    function.EvalAllPoints(t - h, behind);
    function.EvalAllFirstDerivs(t, derivative);
    for (int c = 0; c < 6; ++c) {
      EXPECT_NEAR(derivative[c], (ahead[c] - behind[c]) / (2 * h), 1e-6) << "coordinate " << c;
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// The chain's own element closes a jump below its C0 threshold by itself: both lines share the
// bisector of their normals at x = 50, and the section no longer turns there.
TEST_F(NormalSmoothingTest, ChainElementSharesTheBisectorAtTheJump) {
  for (const int level : {QelVyrVersionLevel_Sweep_IsParallel_GeoTol - 1, int{GetKqfVyrLevel()}}) {
    SCOPED_TRACE(level);
    Build(kTurn);
    std::unique_ptr<QelFrFRefElement> chain(
        CreateCcvRefElement(factory, guide.Get(), nullptr, 0, -1, level, 1, 1));
    const QelMathVector bisector(0, -std::sin(kTurn / 2), std::cos(kTurn / 2));
    for (int side = 0; side < 2; ++side) {
      QelCrvParam end;
      guide->GetCurveExtremity(side, 1 - side, end);
      QelMathDirection normal;
      ASSERT_TRUE(chain->EvalNormal(QelFrFCCvParam(side, end), normal));
      EXPECT_LT((normal - bisector).Norm(), 1e-9) << side;
    }
    MakeProfile(chain.get(), GetVyrSoftwareConfiguration(level));
    EXPECT_LT(Direction(0, 0.5).AngleTo(Direction(1, 0.5)), 1e-9);
    RemoveSweep();
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// An element along the chain whose normal is the frame planes' normal, x: no comb along it can
// give a direction in the frame plane, and the comb improvement fails.
class AlongTheSpineElement : public QelFrFRefElement {
 public:
  explicit AlongTheSpineElement(QelFrFCompositeCurve* chain) : _Chain(chain) {}
  unsigned char EvalNormal(const QelFrFCCvParam&, QelMathDirection& normal) override {
    normal = QelMathDirection(1, 0, 0);
    return 1;
  }
  void EvalNormalAtPoint(const QelMathPoint&, QelMathDirection& normal) override {
    normal = QelMathDirection(1, 0, 0);
  }
  unsigned char EvalNormalCurvature(const QelFrFCCvParam&, const QelMathDirection&,
                                    double& curvature) override {
    curvature = 0;
    return 1;
  }
  unsigned char EvalNormalDerivative(const QelFrFCCvParam&, QelMathDirection& normal,
                                     QelMathVector& derivative) override {
    normal = QelMathDirection(1, 0, 0);
    derivative = QelMathVector(0, 0, 0);
    return 1;
  }
  const QelGeometry* GetGeometry() const override { return nullptr; }
  QelFrFCompositeCurve* GetCcv() const override { return _Chain; }
  void SetCcv(QelFrFCompositeCurve* chain) override { _Chain = chain; }
  void SetIndexList(QelRawCollint) override {}

 private:
  QelFrFCompositeCurve* _Chain;
};

// The failed smoothing raises its error and leaves nothing in the factory; it does not run
// again, even with its mode set once more.
TEST_F(NormalSmoothingTest, AFailedSmoothingRaisesAndLeavesNothing) {
  Build(kTurn);
  AlongTheSpineElement along(guide.Get());
  MakeProfile(&along);
  profile->SetSmoothing(1, nullptr);
  // The coupling traces its guide in each domain once, and keeps the traces.
  for (int d : {1, 0}) coupling->SetCurrentDomain(d);
  {
    const ObjectCountCheck nothingLeft(factory);
    try {
      profile->SmoothNormal();
      ADD_FAILURE() << "no error";
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepSmoothData_ERR_3024");
    }
  }
  profile->SetSmoothing(1, nullptr);
  profile->SmoothNormal();  // no longer pending: nothing, and no error
}

}  // namespace
}  // namespace galvorn
