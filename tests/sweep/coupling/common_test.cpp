/*
 * Checks how a coupling maps one shared parameter w to positions on guide chains, and how it
 * splits that range into domains, cuts and pieces. Two fixtures supply guides whose lengths can be
 * worked out by hand, so expected values follow from plain arithmetic. The first fixture sets
 * domains on an imposed points coupling, then looks for tangent breaks through ComputeC1Cuts. The
 * second compares the parametric and curvilinear couplings on one straight guide. Couplings refer
 * to chains, and chains to a factory, so teardown runs in the reverse order of creation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "sweep/coupling/coupling_fixture.h"

namespace galvorn {
namespace {

/// Guide A: a line of 30, then a quadratic of two straight arcs, 30 and 44.72 long, with a kink
/// between them at arc 60 of 104.72. Guide B: two lines. One domain per curve.
class CommonCouplingTest : public CouplingTest {
 protected:
  CommonCouplingTest() {
    // The multiplicities add up to 8, which is five poles plus degree 2 plus 1. The double knot at
    // 1 leaves the quadratic only position continuous there, so the tangent can turn at pole (63,
    // 4, 5). The middle pole of each arc is the midpoint of its neighbours, which makes each arc a
    // straight segment run at constant speed.
    const double knots[] = {0, 1, 2};
    const int multiplicities[] = {3, 2, 3};
    const QelKnotVector vector(2, 0, 3, knots, multiplicities);
    const QelMathPoint poles[] = {{33, 4, 5}, {48, 4, 5}, {63, 4, 5}, {83, 14, 5}, {103, 24, 5}};
    std::vector<QelCurve*> curves = {
        factory->CreateLine(QelMathPoint(3, 4, 5), QelMathPoint(33, 4, 5)),
        factory->CreateNurbsCurve(vector, false, poles)};
    guides[0] = QelMakeForwardChain(curves, config);
    // This guide turns too, at (40, 30, 5), but its two curves meet there, so the corner lies on
    // the border between domains and the tests expect no cut for it.
    guides[1] = Polyline({{0, 30, 5}, {40, 30, 5}, {100, 40, 5}});
    QelFrFObject owner = Owner();
    QelFrFCompositeCurve* chains[2] = {guides[0].Get(), guides[1].Get()};
    coupling = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
    const QelMathInterval domains[2] = {{0, 0.4}, {0.4, 1}};
    // The curve lists are grouped by domain: both guides use their curve 0 in domain 0 and their
    // curve 1 in domain 1. The answer 1 means the domains were accepted as increasing.
    EXPECT_EQ(coupling->SetDomains(domains, 2, {0, 0, 1, 1}, {0, 0, 1, 1}), 1);
  }
  // The body runs before the members are destroyed, so the guides are still alive while the
  // coupling goes.
  ~CommonCouplingTest() override { Remove(coupling); }

  QelChainRef guides[2];
  QelFrFCoupling* coupling = nullptr;
};

TEST_F(CommonCouplingTest, ForcedCutsFallInTheCurrentDomainOnly) {
  QelRawColldouble params;
  QelRawCollint domains;
  coupling->SetCurrentDomain(1);
  coupling->ComputeC1Cuts(1000, params, domains, -1, -1);
  ASSERT_EQ(params.Size(), 1);
  // The expected value is the kink's share of guide A's whole length, 60 / 104.72. It is not a
  // position rescaled inside the domain [0.4, 1], which would give 0.4 + 0.6 * 30 / 74.72, about
  // 0.641. The result lists count from 1.
  EXPECT_NEAR(params[1], 60 / (60 + 20 * std::sqrt(5.0)), 1e-9);  // 0.57294902
  EXPECT_EQ(domains[1], 1);
  EXPECT_EQ(coupling->GetCurrentDomain(), 1);

  coupling->SetCurrentDomain(0);
  // The same lists are passed again while they still hold the cut from domain 1, so a size of 0
  // also shows that the call replaces old content and does not append to it.
  coupling->ComputeC1Cuts(1000, params, domains, -1, -1);
  EXPECT_EQ(params.Size(), 0);
}

TEST_F(CommonCouplingTest, TheOlderAnalysisFindsTheSameCuts) {
  // Below the listed breaks each curve of the current domain is analysed on its own.
  const int level = QelVyrVersionLevel_Sweep_Interpol_AnalyseInputSegmentationV2 - 1;
  QelSoftwareConfiguration* older = GetVyrSoftwareConfiguration(level);
  // The chains must carry the older configuration before the coupling is created from them; the
  // level check below confirms that the older path is really the one under test.
  for (QelChainRef& guide : guides) guide->SetSoftwareConfiguration(older);
  QelFrFObject owner(factory, older);
  QelFrFCompositeCurve* chains[2] = {guides[0].Get(), guides[1].Get()};
  QelFrFCoupling* analysed = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
  ASSERT_LT(analysed->GetVyrLevel(), QelVyrVersionLevel_Sweep_Interpol_AnalyseInputSegmentationV2);
  const QelMathInterval domains[2] = {{0, 0.4}, {0.4, 1}};
  ASSERT_EQ(analysed->SetDomains(domains, 2, {0, 0, 1, 1}, {0, 0, 1, 1}), 1);
  QelRawColldouble params;
  QelRawCollint cutDomains;
  analysed->SetCurrentDomain(1);
  analysed->ComputeC1Cuts(1000, params, cutDomains, -1, -1);
  ASSERT_EQ(params.Size(), 1);
  EXPECT_NEAR(params[1], 60 / (60 + 20 * std::sqrt(5.0)), 1e-9);
  EXPECT_EQ(cutDomains[1], 1);
  analysed->SetCurrentDomain(0);
  analysed->ComputeC1Cuts(1000, params, cutDomains, -1, -1);
  EXPECT_EQ(params.Size(), 0);
  // Continuity 2 visits every domain and finds the kink, the only break that is not C2.
  factory->SetC1Modeler(true);
  analysed->ComputeC1Cuts(2, params, cutDomains, -1, -1);
  factory->SetC1Modeler(false);
  ASSERT_EQ(params.Size(), 1);
  EXPECT_NEAR(params[1], 60 / (60 + 20 * std::sqrt(5.0)), 1e-9);
  // The cut found lies in domain 1 although domain 0 was selected, and domain 0 is still selected
  // afterwards. At the newer level the same request leaves -999 instead.
  EXPECT_EQ(analysed->GetCurrentDomain(), 0);
  Remove(analysed);
}

TEST_F(CommonCouplingTest, CutsOfContinuityTwoNeedTheModeler) {
  QelRawColldouble params;
  QelRawCollint domains;
  // Without the modeler flag on the factory, a request for continuity 2 gives an empty result and
  // not an error.
  coupling->ComputeC1Cuts(2, params, domains, -1, -1);
  EXPECT_EQ(params.Size(), 0);

  factory->SetC1Modeler(true);
  coupling->ComputeC1Cuts(2, params, domains, -1, -1);
  ASSERT_EQ(params.Size(), 1);
  EXPECT_NEAR(params[1], 0.57294902, 1e-8);
  // Every domain was visited, and none is selected afterwards: no list is read for -999.
  EXPECT_EQ(coupling->GetCurrentDomain(), -999);
  factory->SetC1Modeler(false);
}

TEST_F(CommonCouplingTest, DomainsAreSetOnceAndSelectTheirPiece) {
  QelReportCounter reports;
  const QelMathInterval reversed[2] = {{1, 2}, {0, 1}};
  // The fixture has already set the domains, so this second call is refused with 0 and one report,
  // and the orientation stays at 1.
  EXPECT_EQ(coupling->SetDomains(reversed, 2, {0, 0, 1, 1}, {0, 0, 1, 1}), 0);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  EXPECT_EQ(coupling->GetDomainOrientation(), 1);

  // A fresh coupling takes decreasing domains, but not an empty list of curves.
  QelFrFObject owner = Owner();
  QelFrFCompositeCurve* chains[2] = {guides[0].Get(), guides[1].Get()};
  QelFrFCoupling* other = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
  // A refused call does not use up the single setting: the orientation stays 0 and the next call,
  // with curves, succeeds. It answers -1 because the domains decrease.
  EXPECT_EQ(other->SetDomains(reversed, 2, {}, {}), 0);
  EXPECT_EQ(other->GetDomainOrientation(), 0);
  EXPECT_EQ(other->SetDomains(reversed, 2, {0, 0, 1, 1}, {0, 0, 1, 1}), -1);
  Remove(other);

  struct Case {
    QelRawCollint cuts;
    int domain;
    int piece;
  };
  // Piece k holds the domains after the k-th inner entry; a domain outside the coupling keeps it.
  const Case cases[] = {{{0, 0, 1}, 1, 1}, {{0, 1}, 1, 0}, {{0, 0, 1}, 0, 0}, {{0, 0, 1}, 5, 0}};
  for (const Case& c : cases) {
    coupling->SetC1Cuts(c.cuts, 0);
    coupling->SetCurrentDomain(c.domain);
    EXPECT_EQ(coupling->GetCurrentPiece(), c.piece);
  }
}

TEST(SortCuts, OrdersByDomainThenByParameterAndThins) {
  struct Case {
    double tolerance;
    QelRawCollint domains;
    QelRawColldouble params;
  };
  // With direction -1 the domains come out decreasing, while parameters inside a domain still
  // increase. The cuts 0.5 and 0.7 are 0.2 apart, so tolerance 0.1 keeps both and tolerance 0.3
  // drops 0.7.
  const Case cases[] = {{0.1, {1, 1, 0}, {0.5, 0.7, 0.2}}, {0.3, {1, 0}, {0.5, 0.2}}};
  QelMathPoint points[2] = {{0, 0, 0}, {10, 0, 0}};
  QelGeoFactory* factory = VyrCreateRootContainer();
  QelCurve* line = factory->CreateLine(points[0], points[1]);
  QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(1, &line));
  QelFrFCompositeCurve* chains[1] = {chain.Get()};
  QelFrFCoupling* coupling = CreateCurvilinearCoupling(1, 1, chains);
  for (const Case& c : cases) {
    // SortCuts rewrites both lists in place and in step, so each case starts from new ones.
    QelRawCollint domains = {0, 1, 1};
    QelRawColldouble params = {0.2, 0.7, 0.5};
    coupling->SortCuts(-1, c.tolerance, domains, params);
    EXPECT_EQ(domains, c.domains);
    EXPECT_EQ(params, c.params);
  }
  Remove(coupling);
  // The chain is released by hand because its destructor would otherwise run at the end of the
  // scope, after the factory is closed.
  chain = QelChainRef();
  QelCloseVyrContainer(factory);
}

/// Lines of 10, 30 and 60 along (0.6, 0, 0.8) from (5, 7, -2), the middle one stored backwards.
class SimpleCouplingTest : public CouplingTest {
 protected:
  SimpleCouplingTest() {
    // The direction has length 1 (0.36 + 0.64), so s is a true arc length from the start.
    const QelMathVector direction(0.6, 0, 0.8);
    const QelMathPoint start(5, 7, -2);
    auto at = [&](double s) { return start + s * direction; };
    std::vector<QelCurve*> curves = {factory->CreateLine(at(0), at(10)),
                                     factory->CreateLine(at(40), at(10)),
                                     factory->CreateLine(at(40), at(100))};
    guide = sample_chainsOf(curves);
  }

  QelChainRef sample_chainsOf(const std::vector<QelCurve*>& curves) {
    QelChainRef chain =
        QelChainRef::Adopt(CreateCompositeCurve(static_cast<int>(curves.size()), curves.data()));
    chain->SetSoftwareConfiguration(config);
    return chain;
  }

  // The guide is straight, so the distance from its start point equals the arc length travelled.
  double ArcOf(QelFrFCoupling& coupling, double w) {
    const QelMathPoint point = PointOf(coupling, w, 0);
    return point.DistanceTo(QelMathPoint(5, 7, -2));
  }

  QelChainRef guide;
};

TEST_F(SimpleCouplingTest, ParametricGoesCurveByCurve) {
  QelFrFObject owner = Owner();
  QelFrFCompositeCurve* chains[1] = {guide.Get()};
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { CreateCCVParametricCoupling(owner, chains, 1, 3, nullptr, std::nan("")); }));
  QelFrFCoupling* coupling = CreateCCVParametricCoupling(owner, chains, 1, 3, nullptr, 1e-6);
  EXPECT_EQ(guide->GetOrientation(1), -1);
  // Without breakpoints each of the three curves takes a third of [0, 1], whatever its length. 0.4
  // * 3 = 1.2 is 0.2 of the way along curve 1, so 10 + 0.2 * 30 = 16; 0.5 gives 10 + 15 = 25.
  EXPECT_NEAR(ArcOf(*coupling, 0.4), 16, 1e-9);
  EXPECT_NEAR(ArcOf(*coupling, 0.5), 25, 1e-9);
  int curve = -1;
  QelCrvParam param;
  // It answers false when it finds the position: callers rely on it.
  EXPECT_FALSE(coupling->GetCrvParamOnGuide(1.0, 0, curve, param));
  EXPECT_EQ(curve, 2);
  EXPECT_NEAR(param.GetParam(), guide->GetCurveLimits(2).GetHighValue(), 1e-12);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20002, [&] { coupling->GetCrvParamOnGuide(1.1, 0, curve, param); }));
  Remove(coupling);

  // Breakpoints [0, 2, 3]: 2.005 lies within the tolerance of curve 0.
  double breakpoints[] = {0, 2, 2.5, 3};
  coupling = CreateCCVParametricCoupling(owner, chains, 1, 3, breakpoints, 0.01);
  // Curve 0 spans 0 to 2 and is extended past its end: 2.005 / 2 = 1.0025 of its length 10. Curve
  // 1, spanning 2 to 2.5, would have given 10.3.
  EXPECT_NEAR(ArcOf(*coupling, 2.005), 10 * 1.0025, 1e-9);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20002, [&] { coupling->GetCrvParamOnGuide(3.02, 0, curve, param); }));
  Remove(coupling);

  // A tolerance below the rounding of the parameters, as the net fill gives at a model scale of
  // 1e-6: an end missed by a few units in the last place is still the end, a hair more is not.
  coupling = CreateCCVParametricCoupling(owner, chains, 1, 3, breakpoints, 1e-20);
  EXPECT_FALSE(
      coupling->GetCrvParamOnGuide(std::nextafter(std::nextafter(3.0, 4.0), 4.0), 0, curve, param));
  EXPECT_EQ(curve, 2);
  EXPECT_FALSE(coupling->GetCrvParamOnGuide(-1e-15, 0, curve, param));
  EXPECT_EQ(curve, 0);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20002, [&] { coupling->GetCrvParamOnGuide(3.0 + 1e-13, 0, curve, param); }));
  Remove(coupling);
}

TEST_F(SimpleCouplingTest, CurvilinearGoesByArcLengthAndMirrors) {
  QelFrFObject owner = Owner();
  QelFrFCompositeCurve* chains[1] = {guide.Get()};
  QelFrFCoupling* coupling = CreateCurvilinearCoupling(owner, 1, 1, chains);
  EXPECT_NEAR(ArcOf(*coupling, 0.25), 25, 1e-9);
  coupling->SetGuideOrientation(0, -1);
  // Mirroring reads the guide at 1 - w, so 0.25 lands at 75 of 100.
  EXPECT_NEAR(ArcOf(*coupling, 0.25), 75, 1e-9);
  int curves[1];
  QelCrvParam params[1];
  coupling->GetCrvParamsOnAllGuides(0.25, curves, params);
  double w = -1;
  // The way back undoes the mirroring and returns 0.25, not 0.75. Here true means success, the
  // opposite of GetCrvParamOnGuide.
  EXPECT_TRUE(coupling->GetCouplingParam(0, curves[0], params[0], w));
  EXPECT_NEAR(w, 0.25, 1e-9);

  // No evaluation of one guide: reported, and the derived form answers false.
  QelReportCounter reports;
  int curve = -1;
  QelCrvParam param;
  // False is also what the parametric coupling answers for a position it found, so the report
  // count is what tells the two apart.
  EXPECT_FALSE(coupling->GetCrvParamOnGuide(0.5, 0, curve, param));
  EXPECT_FALSE(coupling->TryGetCrvParamOnGuide(0.5, 0, nullptr, curve, param));
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
  Remove(coupling);
}

TEST_F(SimpleCouplingTest, LengthScaleFollowsTheModelFromItsLevel) {
  QelGeoFactory* small = VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(0.01));
  QelFrFCompositeCurve* chains[1] = {guide.Get()};
  // The guide stays in the fixture's factory; the scale 0.01 comes from the owner's. One level
  // below the step the result is 1.0 for the same model.
  for (int level : {int(GetKqfVyrLevel()), QelVyrVersionLevel_Sweep_XScaleStep15 - 1}) {
    QelFrFObject owner(small, GetVyrSoftwareConfiguration(level));
    guide->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));  // the coupling adopts it
    QelFrFCoupling* parametric = CreateCCVParametricCoupling(owner, chains, 1, 3, nullptr, 1e-6);
    QelFrFCoupling* curvilinear = CreateCurvilinearCoupling(owner, 1, 1, chains);
    const double expected = level == GetKqfVyrLevel() ? 0.01 : 1.0;
    EXPECT_DOUBLE_EQ(parametric->ComputeMapping(), expected);
    EXPECT_DOUBLE_EQ(curvilinear->ComputeMapping(), expected);
    Remove(parametric);
    Remove(curvilinear);
  }
  QelCloseVyrContainer(small);
}

TEST_F(SimpleCouplingTest, CreatorsCheckTheirCountsFirst) {
  QelFrFCompositeCurve* chains[1] = {guide.Get()};
  struct Case {
    int guides, curves;
    const char* argument;
  };
  for (const Case& c : {Case{0, 3, "nbCCVs"}, Case{1, 0, "nbOfCurvesOnCCVs"}}) {
    try {
      CreateCCVParametricCoupling(chains, c.guides, c.curves, nullptr, 0);
      // Without this line a creator that raised nothing would skip the catch block and the case
      // would pass unnoticed.
      ADD_FAILURE() << "nothing raised";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20003u);
      EXPECT_STREQ(error.GetParameter(1), "CreateCCVParametricCoupling");
      EXPECT_STREQ(error.GetParameter(2), c.argument);
    }
  }
  EXPECT_TRUE(
      RaisesCode<QelFrFOpeInputError>(0x20003, [&] { CreateCurvilinearCoupling(1, nullptr); }));
}

}  // namespace
}  // namespace galvorn
