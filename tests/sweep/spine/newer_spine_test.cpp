/*
 * Runs implicit spines on small analytic inputs and compares the resulting curves with positions,
 * directions and lengths worked out by hand. Each case builds its input chains or planes, creates
 * a spine through CreateImplicitSpine at QelSkillAdvanced, sets its options, calls Run, reads the
 * result and then calls Remove. Options such as guides, guides mode or first tangent orientation
 * have to be set before Run, since the curve is read straight after it. The two fraction helpers
 * sample a curve without the tests knowing its parameter range. The last test covers inputs for
 * which Run raises and no spine curve is left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/sweep/spine/implicit_spine.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

// The newer implicit spine, at the newest level, where it differs from the older one.

namespace galvorn {
namespace {

using sample_chains::Polyline;
using NewerSpineTest = GeometryTest;

QelMathPoint PointAtFraction(const QelCurve& curve, double fraction) {
  const QelCrvLimits limits = curve.GetLimits();
  const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
  return curve.EvalPoint(QelCrvParam(a + (b - a) * fraction));
}

// Maps the fraction as PointAtFraction does. The derivative is normalized, so a test of the result
// says nothing about the speed of the parametrization; a test that needs the speed must read
// EvalFirstDeriv itself.
QelMathVector DirectionAt(const QelCurve& curve, double fraction) {
  const QelCrvLimits limits = curve.GetLimits();
  const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
  return curve.EvalFirstDeriv(QelCrvParam(a + (b - a) * fraction)).Normalized();
}

// Two squares of side 6 in z from 1 to 7: one in the plane y = -2 about (13, -2, 4), the other in
// the plane x = 3 about (3, 18, 4). Their planes meet in the line x = 3, y = -2, at 10 from the
// first centre and 20 from the second, so no circle about that line is tangent to both normals at
// the centres; the tangent lines of the centres meet at (13, 18, 4).
class TwoTurnedSquares : public NewerSpineTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below already use factory.
    NewerSpineTest::SetUp();
    squares[0] =
        Polyline(factory, nullptr, {{10, -2, 1}, {16, -2, 1}, {16, -2, 7}, {10, -2, 7}}, true);
    squares[1] = Polyline(factory, nullptr, {{3, 15, 1}, {3, 21, 1}, {3, 21, 7}, {3, 15, 7}}, true);
  }
  QelChainRef squares[2];
};

TEST_F(TwoTurnedSquares, GuidesModeOneJoinsThemByTwoTangentArcsElseOneArcAboutTheirLine) {
  QelFrFCompositeCurve* chains[] = {squares[0].Get(), squares[1].Get()};
  const QelMathPoint start(13, -2, 4), end(3, 18, 4);
  {
    SCOPED_TRACE("mode 0: the circle of mean radius 15 about the planes' line, from the first");
    // Declared before the spine is created, so its scope closes only after Remove has run.
    ObjectCountCheck count(factory, 1);
    // SetGuidesMode is not called in this block, so it also pins down that mode 0 is the default.
    QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, config, 2, chains, QelSkillAdvanced);
    spine->Run();
    ASSERT_NE(spine->GetSpine(), nullptr);
    EXPECT_EQ(spine->GetSpineCompositeCurve(), nullptr);
    for (double f : {0.0, 0.3, 0.7, 1.0}) {
      const QelMathPoint p = PointAtFraction(*spine->GetSpine(), f);
      // Distance from the line x = 3, y = -2, measured across z. The expected 15 is the mean of
      // the centres' radii, (10 + 20) / 2.
      EXPECT_NEAR(std::hypot(p.GetX() - 3, p.GetY() + 2), 15, 1e-9);
      EXPECT_NEAR(p.GetZ(), 4, 1e-9);
    }
    // The circle cannot end at the second centre: that centre lies 20 from the line and the circle
    // stays at 15, so the gap is at least 5.
    EXPECT_GT((PointAtFraction(*spine->GetSpine(), 1) - end).Norm(), 1);
    Remove(spine);
  }
  {
    SCOPED_TRACE("mode 1: through both centres along both normals, joined C2");
    QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, config, 2, chains, QelSkillAdvanced);
    // Taken after the spine exists and before Run, so the difference checked below is what the run
    // itself adds to the factory.
    const int before = factory->GetNumberOfObjects();
    spine->SetGuidesMode(1);
    spine->Run();
    ASSERT_NE(spine->GetSpine(), nullptr);
    QelFrFCompositeCurve* chain = spine->GetSpineCompositeCurve();
    ASSERT_NE(chain, nullptr);
    // GetSpine gives only the first curve of the chain, so the far end has to be read through the
    // chain.
    EXPECT_EQ(chain->GetCurve(0), spine->GetSpine());
    // Only the curves of the spine stay; the arcs that were joined left the factory.
    EXPECT_EQ(factory->GetNumberOfObjects(), before + chain->GetNumberOfCurves());
    const QelMathPoint first = chain->GetStartPoint(0);
    const QelMathPoint last = chain->GetEndPoint(chain->GetNumberOfCurves() - 1);
    EXPECT_LT((first - start).Norm(), 1e-6);
    EXPECT_LT((last - end).Norm(), 1e-6);
    const QelCrvLimits limits = spine->GetSpine()->GetLimits();
    const QelMathVector leaving = spine->GetSpine()->EvalFirstDeriv(limits.GetLow()).Normalized();
    // The first square lies in y = -2, so its normal is along y. The spine leaves (13, -2, 4)
    // towards (13, 18, 4), where the tangent lines meet, and from there the way to (3, 18, 4) is
    // along -x, the arriving direction expected below.
    EXPECT_LT((leaving - QelMathVector(0, 1, 0)).Norm(), 1e-6);
    const QelCurve* lastCurve = chain->GetCurve(chain->GetNumberOfCurves() - 1);
    const QelMathVector arriving =
        lastCurve->EvalFirstDeriv(lastCurve->GetLimits().GetHigh()).Normalized();
    EXPECT_LT(
        (arriving * chain->GetOrientation(chain->GetNumberOfCurves() - 1) - QelMathVector(-1, 0, 0))
            .Norm(),
        1e-6);
    // These fractions run over the first curve alone; both centres are at z = 4, so the path
    // should stay in that plane.
    for (double f : {0.2, 0.5, 0.8})
      EXPECT_NEAR(PointAtFraction(*spine->GetSpine(), f).GetZ(), 4, 1e-9);
    Remove(spine);
  }
}

TEST_F(NewerSpineTest, AReversedFirstTangentIsReversedOnceAndTheSpineRunsTheOtherWayRound) {
  // Two planes through the line x = 3, y = -2 at 0 and 60 degrees, origins at radius 10.
  const double sixty = QelPI / 3;
  QelMathPlane planes[] = {QelMathPlane({13, -2, 7}, {0, 1, 0}),
                           QelMathPlane({3 + 10 * std::cos(sixty), -2 + 10 * std::sin(sixty), 7},
                                        {-std::sin(sixty), std::cos(sixty), 0})};
  int orders[] = {1, 2};
  const struct {
    int orientation;
    // A plane through the line is met on both sides of it, at 60 and at 240 degrees. Starting at 0
    // degrees, the forward run turns 60 degrees to the near side, while the reversed run turns 120
    // degrees the other way and reaches 240 first.
    double endDegrees;  // where the spine meets the second plane
  } cases[] = {{1, 60}, {-1, 240}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.orientation);
    ObjectCountCheck count(factory, 1);
    QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, config, 0, nullptr, nullptr, 2,
                                                     planes, orders, QelSkillAdvanced);
    spine->SetFirstTangentOrientation(each.orientation);
    spine->Run();
    ASSERT_NE(spine->GetSpine(), nullptr);
    const QelCurve& curve = *spine->GetSpine();
    // The first plane's normal is (0, 1, 0), so the start direction is that normal times the
    // orientation. A sign applied twice would cancel out and fail the -1 case here.
    EXPECT_LT((DirectionAt(curve, 0) - QelMathVector(0, 1, 0) * each.orientation).Norm(), 1e-9);
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      const QelMathPoint p = PointAtFraction(curve, f);
      EXPECT_NEAR(std::hypot(p.GetX() - 3, p.GetY() + 2), 10, 1e-9);
      EXPECT_NEAR(p.GetZ(), 7, 1e-9);
    }
    const double a = each.endDegrees * QelDegreeToRadian;
    EXPECT_LT(
        (PointAtFraction(curve, 1) - QelMathPoint(3 + 10 * std::cos(a), -2 + 10 * std::sin(a), 7))
            .Norm(),
        1e-9);
    Remove(spine);
  }
}

TEST_F(NewerSpineTest, TwoGuidesWithoutSectionGiveTheLineBetweenTheCentresOfTheirEnds) {
  QelChainRef left = Polyline(factory, nullptr, {{0, 0, 0}, {0, 0, 9}});
  // Pairing the ends as stored would give (0, 0, 0) with (4, 0, 9) and (0, 0, 9) with (4, 0, 0),
  // both centred on (2, 0, 4.5), and the line would shrink to a point. The second guide has to be
  // turned round first, which gives (2, 0, 0) and (2, 0, 9).
  QelChainRef right = Polyline(factory, nullptr, {{4, 0, 9}, {4, 0, 0}});  // against the first
  QelFrFCompositeCurve* guides[] = {left.Get(), right.Get()};
  ObjectCountCheck count(factory, 1);
  QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, config, 0, nullptr, QelSkillAdvanced);
  spine->AddGuides(guides, 2);
  spine->Run();
  ASSERT_NE(spine->GetSpine(), nullptr);
  EXPECT_LT((PointAtFraction(*spine->GetSpine(), 0) - QelMathPoint(2, 0, 0)).Norm(), 1e-12);
  EXPECT_LT((PointAtFraction(*spine->GetSpine(), 1) - QelMathPoint(2, 0, 9)).Norm(), 1e-12);
  // 0.4 of the height 9 is 3.6, so the line is also checked to run evenly.
  EXPECT_LT((PointAtFraction(*spine->GetSpine(), 0.4) - QelMathPoint(2, 0, 3.6)).Norm(), 1e-12);
  Remove(spine);
}

TEST_F(NewerSpineTest, AlongGuidesTheParametersAreTheLengthsAtTheRadiusOfTheCentres) {
  // Squares of side 6 in the planes through the line x = 3, y = -2 at 0, 40 and 80 degrees,
  // centred at radius 10; three guides about that line through corners, at radius 7 and height
  // -3, at radius 13 and height -3 and 3. Scaled by the ratio of the chords, each guide's length
  // between two squares is the length at radius 10 (their mean radius is 11).
  const double degrees[] = {0, 40, 80};
  // Cylindrical coordinates about the line x = 3, y = -2, with the angle in radians.
  const auto at = [](double phi, double radius, double z) {
    return QelMathPoint(3 + radius * std::cos(phi), -2 + radius * std::sin(phi), z);
  };
  // The refs stay in scope for as long as chains holds the pointers taken from them.
  std::vector<QelChainRef> squares;
  std::vector<QelFrFCompositeCurve*> chains;
  for (double d : degrees) {
    const double phi = d * QelDegreeToRadian;
    squares.push_back(Polyline(
        factory, nullptr, {at(phi, 7, -3), at(phi, 13, -3), at(phi, 13, 3), at(phi, 7, 3)}, true));
    chains.push_back(squares.back().Get());
  }
  // The guides overrun the squares by 10 degrees before the first and 15 after the last, so each
  // one crosses all three planes.
  const double from = -10 * QelDegreeToRadian, to = 95 * QelDegreeToRadian;
  QelChainRef inner = sample_chains::Of(
      {factory->CreateCircle(7, QelMathPlane({3, -2, -3}, {1, 0, 0}, {0, 1, 0}), from, to)},
      nullptr);
  QelChainRef outer = sample_chains::Of(
      {factory->CreateCircle(13, QelMathPlane({3, -2, 3}, {1, 0, 0}, {0, 1, 0}), from, to)},
      nullptr);
  QelChainRef low = sample_chains::Of(
      {factory->CreateCircle(13, QelMathPlane({3, -2, -3}, {1, 0, 0}, {0, 1, 0}), from, to)},
      nullptr);
  QelFrFCompositeCurve* guides[] = {inner.Get(), outer.Get(), low.Get()};
  ObjectCountCheck count(factory, 1);
  QelFrFImplicitSpine* spine =
      CreateImplicitSpine(factory, config, 3, chains.data(), QelSkillAdvanced);
  spine->AddGuides(guides, 3);
  spine->SetRelimitationMode(1);
  spine->Run();
  ASSERT_NE(spine->GetSpine(), nullptr);
  const QelCurve& curve = *spine->GetSpine();
  for (double d : degrees) {
    SCOPED_TRACE(d);
    const double phi = d * QelDegreeToRadian;
    // For a guide of radius r the length r * phi times the chord ratio 10 / r is 10 * phi,
    // whatever r is. The square at 40 degrees is thus expected at about 6.98; the unscaled mean
    // radius 11 would put it at about 7.68.
    const QelCrvParam t(10 * phi);
    EXPECT_LT((curve.EvalPoint(t) - at(phi, 10, 0)).Norm(), 1e-9);
    // Not normalized on purpose: the derivative must have length 1 as well as the right direction,
    // as a parameter that measures length requires.
    EXPECT_LT((curve.EvalFirstDeriv(t) - QelMathVector(-std::sin(phi), std::cos(phi), 0)).Norm(),
              1e-9);
  }
  Remove(spine);
}

TEST_F(NewerSpineTest, InputsThatMakeNoSpineRaiseAndLeaveNothing) {
  QelChainRef square =
      Polyline(factory, nullptr, {{0, 0, 5}, {6, 0, 5}, {6, 6, 5}, {0, 6, 5}}, true);
  QelChainRef beside =
      Polyline(factory, nullptr, {{20, 0, 5}, {26, 0, 5}, {26, 6, 5}, {20, 6, 5}}, true);
  // Lies wholly in z = 0, so it never reaches the second of the parallel planes, at z = 9.
  QelChainRef away = Polyline(factory, nullptr, {{50, 50, 0}, {50, 60, 0}});
  const QelMathVector up(0, 0, 1);
  const std::vector<QelMathPlane> parallel = {QelMathPlane({0, 0, 0}, up),
                                              QelMathPlane({0, 0, 9}, up)};
  // The first two have different origins but are both the plane z = 0, so comparing origins would
  // not reveal the repeat.
  const std::vector<QelMathPlane> repeated = {QelMathPlane({0, 0, 0}, up),
                                              QelMathPlane({1, 0, 0}, up),
                                              QelMathPlane({0, 0, 10}, QelMathVector(0, 1, 1))};
  const struct {
    const char* what;
    std::vector<QelFrFCompositeCurve*> profiles;
    std::vector<QelMathPlane> planes;
    QelFrFCompositeCurve* guide;
    const char* id;
    bool internal;  // QelGeoOpIntError, else QelGeoOpInError
  } cases[] = {
      {"one profile alone",
       {square.Get()},
       {},
       nullptr,
       "GeoOpInLoftCoplanarSection_ERR_3004",
       false},
      {"two coplanar profiles",
       {square.Get(), beside.Get()},
       {},
       nullptr,
       "GeoOpInLoftCoplanarSection_ERR_3004",
       false},
      {"a guide that misses a plane",
       {},
       parallel,
       away.Get(),
       "GeoOpInSpineInvalidInput_ERR_3030",
       true},
      {"the same plane twice", {}, repeated, nullptr, "GeoOpInSpineInvalidInput_ERR_3030", true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    ObjectCountCheck count(factory);
    std::vector<QelFrFCompositeCurve*> profiles = each.profiles;
    // Copies, because each is const and data() on a const vector gives only pointers to const
    // elements.
    std::vector<QelMathPlane> planes = each.planes;
    std::vector<int> orders;
    // Orders count from 1, so three planes get 1, 2, 3.
    for (std::size_t k = 0; k < planes.size(); ++k) orders.push_back(static_cast<int>(k) + 1);
    QelFrFImplicitSpine* spine =
        !planes.empty() ? CreateImplicitSpine(factory, config, 0, nullptr, nullptr,
                                              static_cast<int>(planes.size()), planes.data(),
                                              orders.data(), QelSkillAdvanced)
                        : CreateImplicitSpine(factory, config, static_cast<int>(profiles.size()),
                                              profiles.data(), QelSkillAdvanced);
    QelFrFCompositeCurve* guides[] = {each.guide};
    if (each.guide) spine->AddGuides(guides, 1);
    try {
      spine->Run();
      ADD_FAILURE() << "raised nothing";
    } catch (const QelGeoOpIntError& error) {
      EXPECT_TRUE(each.internal);
      EXPECT_STREQ(error.GetMsgId(), each.id);
    } catch (const QelGeoOpInError& error) {
      EXPECT_FALSE(each.internal);
      EXPECT_STREQ(error.GetMsgId(), each.id);
    }
    // Reached whether or not Run raised, so the spine is checked and removed in either case.
    EXPECT_EQ(spine->GetSpine(), nullptr);
    Remove(spine);
  }
}

}  // namespace
}  // namespace galvorn
