#include <gtest/gtest.h>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/coupling/coupling_fixture.h"
#include "sweep/coupling/intersection_coupling.h"

namespace galvorn {
namespace {

/// The spine (5, -3, 2) -> (65, 77, 2) and a line stored the other way, (57, 83, 32) ->
/// (-3, 3, 12), entered against itself: the chain runs from (-3, 3, 12). The plane of w meets it at
/// G(w) = (-3 + 60 w, 3 + 80 w, 12 + 20 w).
class IntersectionOnLinesTest : public CouplingTest {
 protected:
  IntersectionOnLinesTest() {
    spine = Polyline({{5, -3, 2}, {65, 77, 2}});
    guide = ReversedLine({57, 83, 32}, {-3, 3, 12});
  }
  ~IntersectionOnLinesTest() override {
    Remove(coupling);
    Remove(frame);
  }

  static QelMathPoint G(double w) { return {-3 + 60 * w, 3 + 80 * w, 12 + 20 * w}; }
  static QelMathPoint C(double w) { return {5 + 60 * w, -3 + 80 * w, 2}; }

  void WithFrame(unsigned char continuation) {
    QelFrFObject owner = Owner();
    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    QelList<QelFrFCompositeCurve*> guides{guide.Get()};
    coupling = CreateIntersectCoupling(owner, &guides, frame, continuation);
    ASSERT_NE(coupling, nullptr);
  }

  QelChainRef spine, guide;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
};

TEST_F(IntersectionOnLinesTest, GuidePointsDerivativesAndInverse) {
  for (unsigned char continuation : {0, 1}) {
    SCOPED_TRACE(int(continuation));
    WithFrame(continuation);
    int type = 0;
    coupling->GetCouplingType(type);
    EXPECT_EQ(type, QelFrFCoupling::kIntersection);
    for (double w : {0.0, 0.2, 0.45, 0.7, 1.0}) {
      SCOPED_TRACE(w);
      EXPECT_THAT(PointOf(*coupling, w, 0), IsNear(G(w), 1e-9));
      QelFrFCCvParam position;
      double d1[3], d2[3];
      ASSERT_TRUE(coupling->EvalGuideWithDerivatives(w, 0, position, d1, d2));
      EXPECT_DOUBLE_EQ(position.GetValue(), w);
      const double norm = std::sqrt(60.0 * 60 + 80 * 80 + 20 * 20);
      EXPECT_NEAR(d1[0], 60, 1e-9 * norm);
      EXPECT_NEAR(d1[1], 80, 1e-9 * norm);
      EXPECT_NEAR(d1[2], 20, 1e-9 * norm);
      for (double d : d2) EXPECT_NEAR(d, 0, 1e-9 * norm);
      double back = -1;
      ASSERT_TRUE(
          coupling->GetCouplingParam(0, position.GetCurveIndex(), position.GetCrvParam(), back));
      EXPECT_NEAR(back, w, 1e-9);
    }
    Remove(coupling);
    Remove(frame);
  }
}

TEST_F(IntersectionOnLinesTest, SpinePositionsAnswerForTheirOwnPlane) {
  WithFrame(1);
  EXPECT_THAT(PointOf(*coupling, 0.2, 0), IsNear(G(0.2), 1e-9));
  QelFrFCCvParam spinePosition;
  frame->GetCcvParam(0.7, spinePosition);
  QelFrFCCvParam positions[1];
  ASSERT_TRUE(coupling->EvalAllGuides(spinePosition, positions));
  EXPECT_THAT(guide->EvalPoint(positions[0]), IsNear(G(0.7), 1e-9));
  QelFrFCCvParam one;
  ASSERT_TRUE(coupling->EvalGuide(spinePosition, 0, one));
  EXPECT_THAT(guide->EvalPoint(one), IsNear(G(0.7), 1e-9));
}

TEST_F(IntersectionOnLinesTest, WithoutFrameTheCouplingsDomainsServe) {
  QelFrFObject owner = Owner();
  QelList<QelFrFCompositeCurve*> guides{spine.Get(), guide.Get()};
  coupling = CreateIntersectCoupling(owner, &guides, nullptr, 1);
  ASSERT_NE(coupling, nullptr);
  const QelMathInterval domains[2] = {{0, 0.4}, {0.4, 1}};
  EXPECT_EQ(coupling->SetDomains(domains, 2, {0, 0, 0, 0}, {0, 0, 0, 0}), 1);
  coupling->SetCurrentDomain(1);
  EXPECT_THAT(PointOf(*coupling, 0.7, 0), IsNear(C(0.7), 1e-9));
  EXPECT_THAT(PointOf(*coupling, 0.7, 1), IsNear(G(0.7), 1e-9));
  auto* intersection = dynamic_cast<QelFrFIntersectionCoupling*>(coupling);
  ASSERT_NE(intersection, nullptr);
  EXPECT_EQ(intersection->GetMappingRecord()._DomainNumber, 2);
  EXPECT_TRUE(intersection->GetMappingRecord()._Valid);
}

TEST_F(IntersectionOnLinesTest, RefusedListsAndIndexes) {
  QelFrFObject owner = Owner();
  QelReportCounter reports;
  QelList<QelFrFCompositeCurve*> empty;
  EXPECT_EQ(CreateIntersectCoupling(owner, &empty, nullptr, 1), nullptr);
  QelList<QelFrFCompositeCurve*> withNull{guide.Get(), nullptr};
  EXPECT_EQ(CreateIntersectCoupling(owner, &withNull, nullptr, 1), nullptr);
  EXPECT_EQ(CreateIntersectCoupling(owner, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 3);

  WithFrame(1);
  QelRawCollPV all;
  EXPECT_FALSE(coupling->GetAllCcvParamsOnGuide(0.5, 1, all));
  EXPECT_TRUE(coupling->GetAllCcvParamsOnGuide(0.5, 0, all));
  ASSERT_EQ(all.Size(), 1);
  auto* found = static_cast<QelFrFCCvParam*>(all[1]);
  EXPECT_THAT(guide->EvalPoint(*found), IsNear(G(0.5), 1e-9));
  delete found;
}

TEST_F(CouplingTest, AFrameWithoutDerivativesLeavesThePlanesToServe) {
  // The frame driven by the chord between two rails gives no point and normal derivatives: the
  // traced mapping is dropped and plane intersections answer, on a guide that runs past both ends.
  QelChainRef spine = Polyline({{0, 0, 0}, {100, 0, 0}});
  QelChainRef rail = Polyline({{0, 30, 10}, {100, 30, 10}});
  QelChainRef guide = Polyline({{-10, -20, 5}, {110, -25, -5}});
  QelFrFObject owner = Owner();
  QelFrFCompositeCurve* rails[2] = {spine.Get(), rail.Get()};
  QelFrFCoupling* chord = CreateCurvilinearCoupling(owner, 1, 2, rails);
  QelFrFMovingFrame* frame = CreateOrthoCrvCrvMovingFrame(owner, spine.Get(), chord, 1);
  ASSERT_NE(frame, nullptr);
  QelMathPoint point;
  QelMathVector normal;
  ASSERT_FALSE(frame->GetPointAndNormalDerivatives(0.5, &point, &normal, nullptr, nullptr, nullptr,
                                                   nullptr));
  QelList<QelFrFCompositeCurve*> guides{guide.Get()};
  QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
  ASSERT_NE(coupling, nullptr);
  const QelMathInterval domains[1] = {{0, 1}};
  ASSERT_EQ(coupling->SetDomains(domains, 1, {0}, {0}), 1);
  coupling->SetCurrentDomain(0);
  auto* intersection = dynamic_cast<QelFrFIntersectionCoupling*>(coupling);
  ASSERT_NE(intersection, nullptr);
  EXPECT_TRUE(intersection->GetMappingRecord()._Attempted);
  EXPECT_FALSE(intersection->GetMappingRecord()._Valid);
  for (double w : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(w);
    QelMathAxis axis;
    frame->GetAxisSystem(w, axis);
    const QelMathPoint found = PointOf(*coupling, w, 0);
    EXPECT_NEAR((found - axis.GetOrigin()).Dot(axis.GetThirdDirection()), 0, 1e-9);
    const double s = (found.GetX() + 10) / 120;
    EXPECT_THAT(found, IsNear(QelMathPoint(-10 + 120 * s, -20 - 5 * s, 5 - 10 * s), 1e-9));
  }
  Remove(coupling);
  Remove(frame);
  Remove(chord);
}

TEST_F(CouplingTest, AJumpAcrossThePlaneLeavesTheLastSolution) {
  // Planes x = 100 w. The guide runs along y = 20, then back along y = -40 + 0.6 x. At w = 0.8
  // the return leg is nearer the spine; at w = 0.32 the first leg is, and following the return
  // leg would jump across the plane rather than along its normal.
  QelChainRef spine = Polyline({{0, 0, 0}, {100, 0, 0}});
  QelChainRef guide = Polyline({{0, 20, 0}, {100, 20, 0}, {0, -40, 0}});
  struct Case {
    int level;
    QelMathPoint expected;
  };
  for (const Case& c : {Case{GetKqfVyrLevel(), {32, 20, 0}},
                        Case{QelVyrVersionLevel_Sweep_IntersectionCoupling_PreviousPointControl - 1,
                             {32, -20.8, 0}}}) {
    SCOPED_TRACE(c.level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(c.level);
    spine->SetSoftwareConfiguration(configuration);
    guide->SetSoftwareConfiguration(configuration);
    QelFrFObject owner(factory, configuration);
    QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    QelList<QelFrFCompositeCurve*> guides{guide.Get()};
    QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
    ASSERT_NE(coupling, nullptr);
    EXPECT_THAT(PointAt(*coupling, 0.8, 0), IsNear(QelMathPoint(80, 8, 0), 1e-9));
    EXPECT_THAT(PointAt(*coupling, 0.32, 0), IsNear(c.expected, 1e-9));
    Remove(coupling);
    Remove(frame);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// The spine: a quarter circle of radius 50 about (20, -15, 5) in z = 5; the guide: one of radius
/// 80 about (20, -15, 15) in z = 15; each of two 45-degree arcs. At w the plane holds the angle
/// 90 w of both.
class IntersectionOnArcsTest : public CouplingTest {
 protected:
  QelChainRef TwoArcs(double radius, const QelMathPoint& centre) {
    const QelMathPlane plane(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
    std::vector<QelCurve*> arcs = {factory->CreateCircle(radius, plane, 0, kQuarter / 2),
                                   factory->CreateCircle(radius, plane, kQuarter / 2, kQuarter)};
    return QelMakeForwardChain(arcs, config);
  }
  static constexpr double kQuarter = 1.5707963267948966;
};

TEST_F(IntersectionOnArcsTest, AClosedGuideAnswersItsStartAtZeroAndItsEndAtOne) {
  // Closed circles of two half arcs: the plane of w = 0 and of w = 1 holds the guide's seam, where
  // its start and its end meet. The first guide answers its start at 0 and its end at 1.
  auto circle = [&](double radius, const QelMathPoint& centre) {
    const QelMathPlane plane(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
    std::vector<QelCurve*> halves = {
        factory->CreateCircle(radius, plane, 0, 2 * kQuarter),
        factory->CreateCircle(radius, plane, 2 * kQuarter, 4 * kQuarter)};
    QelChainRef chain = QelMakeForwardChain(halves, config);
    chain->SetClosed(1);
    return chain;
  };
  QelChainRef spine = circle(50, {20, -15, 5});
  QelChainRef guide = circle(80, {20, -15, 15});
  QelFrFObject owner = Owner();
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelList<QelFrFCompositeCurve*> guides{guide.Get()};
  QelFrFCCvParam start, end;
  guide->GetLimits(start, end);
  for (double w : {0.0, 1.0}) {
    SCOPED_TRACE(w);
    QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &guides, frame, 0);
    ASSERT_NE(coupling, nullptr);
    int curve = -1;
    QelCrvParam param;
    ASSERT_TRUE(coupling->GetCrvParamOnGuide(w, 0, curve, param));
    const QelFrFCCvParam& expected = w < 0.5 ? start : end;
    EXPECT_EQ(curve, expected.GetCurveIndex());
    EXPECT_NEAR(param.GetParam(), expected.GetCrvParam().GetParam(), 1e-9);
    Remove(coupling);
  }
  Remove(frame);
}

TEST_F(IntersectionOnArcsTest, TheFirstGuideArbitratesBetweenTwoCrossings) {
  // A planar spine: choices are measured after projection onto the plane of the first and third
  // directions, here horizontal. At w = 0.5, with u the outward radial direction and O the spine
  // point, guide 1 crosses the plane at P = O + 10 u + 100 z, nearest after projection, and at
  // Q = O + 30 u, nearest in space. Guide 0, a full circle of radius 80, crosses near O + 30 u and
  // far on the other side: guide 1 takes the crossing that lies less far towards the far one, Q.
  QelChainRef spine = TwoArcs(50, {20, -15, 5});
  const QelMathPlane level({20, -15, 15}, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
  std::vector<QelCurve*> halves = {
      factory->CreateCircle(80, level, 0.3, 0.3 + 2 * kQuarter),
      factory->CreateCircle(80, level, 0.3 + 2 * kQuarter, 0.3 + 4 * kQuarter)};
  QelChainRef first = QelMakeForwardChain(halves, config);
  QelFrFObject owner = Owner();
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelMathAxis axis;
  frame->GetAxisSystem(0.5, axis);
  const QelMathVector z(0, 0, 1);
  ASSERT_NEAR(std::abs(axis.GetSecondDirection().Dot(z)), 1, 1e-12);
  const QelMathPoint O = axis.GetOrigin();
  const QelMathVector u = (O - QelMathPoint(20, -15, 5)) / 50;
  const QelMathVector t = axis.GetThirdDirection();
  const QelMathPoint P = O + 10 * u + 100 * z;
  const QelMathPoint Q = O + 30 * u;
  QelChainRef second = Polyline({P + 5 * t, P - 5 * t, Q + (Q - P) + 5 * t});
  QelList<QelFrFCompositeCurve*> guides{first.Get(), second.Get()};
  QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &guides, frame, 0);
  ASSERT_NE(coupling, nullptr);
  EXPECT_THAT(PointAt(*coupling, 0.5, 0), IsNear(O + 30 * u + 10 * z, 1e-9));
  EXPECT_THAT(PointAt(*coupling, 0.5, 1), IsNear(Q, 1e-9));
  Remove(coupling);
  Remove(frame);
}

TEST_F(IntersectionOnArcsTest, DomainsKeepTheirTracedMappings) {
  QelChainRef spine = TwoArcs(50, {20, -15, 5});
  QelChainRef guide = TwoArcs(80, {20, -15, 15});
  QelFrFObject owner = Owner();
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  const QelMathInterval domains[2] = {{0, 0.5}, {0.5, 1}};
  const int low[2] = {0, 1}, high[2] = {0, 1};
  frame->SetDomains(domains, 2, low, high);
  QelList<QelFrFCompositeCurve*> guides{guide.Get()};
  QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
  ASSERT_EQ(coupling->SetDomains(domains, 2, {0, 1}, {0, 1}), 1);
  auto* intersection = dynamic_cast<QelFrFIntersectionCoupling*>(coupling);

  const double pi = 2 * kQuarter;
  for (int d : {0, 1, 0}) {
    coupling->SetCurrentDomain(d);
    EXPECT_TRUE(intersection->GetMappingRecord()._Valid) << d;
    EXPECT_EQ(intersection->GetMappingRecord()._DomainNumber, d + 1);
    for (double w : {0.05, 0.2, 0.35, 0.45}) {
      w += 0.5 * d;
      const double theta = kQuarter * w;
      QelFrFCCvParam position;
      double d1[3], d2[3];
      ASSERT_TRUE(coupling->EvalGuideWithDerivatives(w, 0, position, d1, d2));
      EXPECT_THAT(
          guide->EvalPoint(position),
          IsNear(QelMathPoint(20 + 80 * std::cos(theta), -15 + 80 * std::sin(theta), 15), 1e-6));
      const double speed = 40 * pi, acceleration = 20 * pi * pi;
      EXPECT_NEAR(d1[0], -speed * std::sin(theta), 1e-5 * speed);
      EXPECT_NEAR(d1[1], speed * std::cos(theta), 1e-5 * speed);
      EXPECT_NEAR(d2[0], -acceleration * std::cos(theta), 1e-5 * acceleration);
      EXPECT_NEAR(d2[1], -acceleration * std::sin(theta), 1e-5 * acceleration);
    }
  }
  // At the junction each domain answers on its own curve.
  coupling->SetCurrentDomain(0);
  int curve = -1;
  QelCrvParam param;
  ASSERT_TRUE(coupling->GetCrvParamOnGuide(0.5, 0, curve, param));
  EXPECT_EQ(curve, 0);
  coupling->SetCurrentDomain(1);
  ASSERT_TRUE(coupling->GetCrvParamOnGuide(0.5, 0, curve, param));
  EXPECT_EQ(curve, 1);
  Remove(coupling);
  Remove(frame);
}

}  // namespace
}  // namespace galvorn
