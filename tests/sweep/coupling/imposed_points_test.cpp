#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "sweep/coupling/coupling_fixture.h"

namespace galvorn {
namespace {

class ImposedPointsTest : public CouplingTest {
 protected:
  ImposedPointsTest() {
    guides[0] = Polyline({{2, -1, 3}, {32, -1, 3}, {102, -1, 3}});
    guides[1] = ReversedLine({92, 19, 8}, {12, 19, 8});
    QelFrFObject owner = Owner();
    QelFrFCompositeCurve* chains[2] = {guides[0].Get(), guides[1].Get()};
    coupling = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
  }
  ~ImposedPointsTest() override { Remove(coupling); }

  /// The position at an arc length from the start of guide i.
  QelFrFCCvParam AtArc(int i, double length) {
    QelFrFCCvParam position;
    EXPECT_EQ(guides[i]->GetParamFromLength(length, position), 0);
    return position;
  }

  /// The coupling parameters of the imposed points, in order.
  static std::vector<double> ImposedParams(QelFrFCoupling& of) {
    int n = -1;
    double* params = nullptr;
    of.GetImposedParams(n, params);
    std::vector<double> values(params, params + std::max(n, 0));
    delete[] params;
    return values;
  }

  void ImposeOne(double arc0, double arc1) {
    QelFrFCCvParam point[2] = {AtArc(0, arc0), AtArc(1, arc1)};
    QelFrFCCvParam* points[1] = {point};
    coupling->SetImposedPoints(1, points);
  }

  QelChainRef guides[2];
  QelFrFCoupling* coupling = nullptr;
};

TEST_F(ImposedPointsTest, OnePointGivesNaturalCubicsThroughIt) {
  ImposeOne(40, 48);
  const std::vector<double> params = ImposedParams(*coupling);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_NEAR(params[0], 0.5, 1e-12);

  EXPECT_THAT(PointOf(*coupling, 0.5, 0), IsNear(QelMathPoint(42, -1, 3), 1e-9));
  EXPECT_THAT(PointOf(*coupling, 0.5, 1), IsNear(QelMathPoint(60, 19, 8), 1e-9));
  // 0.4 x^3 + 0.7 x and -0.4 x^3 + 1.3 x at x = 0.25, times the lengths 100 and 80.
  EXPECT_THAT(PointAt(*coupling, 0.25, 0), IsNear(QelMathPoint(20.125, -1, 3), 1e-9));
  EXPECT_THAT(PointAt(*coupling, 0.25, 1), IsNear(QelMathPoint(37.5, 19, 8), 1e-9));

  // The inverse gives w back on both guides.
  for (int k = 0; k <= 20; ++k) {
    const double w = k / 20.0;
    for (int i = 0; i < 2; ++i) {
      int curve = -1;
      QelCrvParam param;
      ASSERT_TRUE(coupling->GetCrvParamOnGuide(w, i, curve, param));
      double back = -1;
      ASSERT_TRUE(coupling->GetCouplingParam(i, curve, param, back));
      EXPECT_NEAR(back, w, 1e-9) << "guide " << i;
    }
  }
}

TEST_F(ImposedPointsTest, StraightPiecesUnderTheFirstContinuityOption) {
  coupling->SetContinuityOptions(1, 1);
  ImposeOne(40, 48);
  EXPECT_THAT(PointAt(*coupling, 0.25, 0), IsNear(QelMathPoint(22, -1, 3), 1e-9));
  EXPECT_THAT(PointAt(*coupling, 0.25, 1), IsNear(QelMathPoint(36, 19, 8), 1e-9));
}

TEST_F(ImposedPointsTest, AReversedGuideStartsAtItsEnd) {
  coupling->SetGuideOrientation(1, -1);
  coupling->RemoveAllImposedPoints();
  EXPECT_THAT(PointAt(*coupling, 0, 1), IsNear(QelMathPoint(92, 19, 8), 1e-9));
  EXPECT_THAT(PointAt(*coupling, 1, 1), IsNear(QelMathPoint(12, 19, 8), 1e-9));
  EXPECT_THAT(PointAt(*coupling, 0, 0), IsNear(QelMathPoint(2, -1, 3), 1e-9));
}

// Turned after its limits and its point are set, a guide runs from its end limit to its start
// limit and still passes its point. The laws kept from the former orientation ran the limits
// mirrored (from 22 to 82 here) and missed the point by 12.
TEST_F(ImposedPointsTest, ATurnedGuideKeepsItsLimitsAndPoints) {
  const QelFrFCCvLimits limits[2] = {QelFrFCCvLimits(AtArc(0, 0), AtArc(0, 100)),
                                     QelFrFCCvLimits(AtArc(1, 10), AtArc(1, 70))};
  coupling->SetGuidesLimits(limits);
  ImposeOne(40, 48);
  coupling->SetGuideOrientation(1, -1);
  EXPECT_THAT(PointAt(*coupling, 0, 1), IsNear(QelMathPoint(82, 19, 8), 1e-9));
  EXPECT_THAT(PointAt(*coupling, 1, 1), IsNear(QelMathPoint(22, 19, 8), 1e-9));
  const std::vector<double> params = ImposedParams(*coupling);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_THAT(PointOf(*coupling, params[0], 0), IsNear(QelMathPoint(42, -1, 3), 1e-9));
  EXPECT_THAT(PointOf(*coupling, params[0], 1), IsNear(QelMathPoint(60, 19, 8), 1e-9));
  // Turned back, it runs as it did before.
  coupling->SetGuideOrientation(1, 1);
  EXPECT_THAT(PointAt(*coupling, 0, 1), IsNear(QelMathPoint(22, 19, 8), 1e-9));
  EXPECT_THAT(PointAt(*coupling, 1, 1), IsNear(QelMathPoint(82, 19, 8), 1e-9));
}

TEST_F(ImposedPointsTest, AddingTheSamePointChangesNothing) {
  ImposeOne(40, 48);
  QelFrFCCvParam again[2] = {AtArc(0, 40), AtArc(1, 48)};
  coupling->AddImposedPoint(again);
  EXPECT_EQ(coupling->GetNbImposedPoints(), 1);
  // Its own point handed back, and the start limits, change nothing either.
  coupling->AddImposedPoint(coupling->GetImposedPoint(0));
  QelFrFCCvParam start[2] = {AtArc(0, 0), AtArc(1, 0)};
  coupling->AddImposedPoint(start);
  EXPECT_EQ(coupling->GetNbImposedPoints(), 1);

  // A new point goes in order; replacing it with itself keeps two.
  QelFrFCCvParam earlier[2] = {AtArc(0, 10), AtArc(1, 20)};
  coupling->AddImposedPoint(earlier);
  ASSERT_EQ(coupling->GetNbImposedPoints(), 2);
  EXPECT_THAT(PointOf(*coupling, coupling->GetParamRange()[0], 0),
              IsNear(QelMathPoint(2, -1, 3), 1e-9));
  coupling->ReplaceImposedPoint(0, coupling->GetImposedPoint(0));
  EXPECT_EQ(coupling->GetNbImposedPoints(), 2);
  const std::vector<double> params = ImposedParams(*coupling);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_NEAR(params[0], 0.175, 1e-12);  // the mean of 10 / 100 and 20 / 80
  EXPECT_NEAR(params[1], 0.5, 1e-12);
}

// Limits and domains whose bounds are no number are refused before they are stored: they passed
// every test of order, a later correspondence was built through the limits, and domains, which
// are set once, could not be set again.
TEST_F(ImposedPointsTest, NonFiniteLimitsAndDomainsAreRefused) {
  ImposeOne(40, 48);
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    QelFrFCCvParam position = AtArc(1, 50);
    position.SetCrvParam(QelCrvParam(bad));
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { coupling->SetGuideLimit(1, 1, position); }));
    QelFrFCCvLimits limits[2] = {QelFrFCCvLimits(guides[0].Get()),
                                 QelFrFCCvLimits(guides[1].Get())};
    limits[1].SetLimit(0, position);
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { coupling->SetGuidesLimits(limits); }));
    const QelMathInterval domains[2] = {{0, 0.4}, {0.4, bad}};
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      coupling->SetDomains(domains, 2, {0, 0, 1, 1}, {0, 0, 1, 1});
    }));
  }
  // The point laid again runs through the former limits.
  ImposeOne(40, 48);
  EXPECT_THAT(PointOf(*coupling, 0.5, 1), IsNear(QelMathPoint(60, 19, 8), 1e-9));
  EXPECT_THAT(PointOf(*coupling, 1, 1), IsNear(QelMathPoint(92, 19, 8), 1e-9));
  const QelMathInterval domains[2] = {{0, 0.4}, {0.4, 1}};
  EXPECT_EQ(coupling->SetDomains(domains, 2, {0, 0, 0, 0}, {0, 0, 0, 0}), 1);
}

TEST_F(ImposedPointsTest, RefusedPointsLeaveNoPointAndTheFormerLaws) {
  ImposeOne(40, 48);
  const QelMathPoint before = PointAt(*coupling, 0.25, 0);
  {
    // Misordered on guide 0.
    QelFrFCCvParam first[2] = {AtArc(0, 60), AtArc(1, 20)};
    QelFrFCCvParam second[2] = {AtArc(0, 30), AtArc(1, 40)};
    QelFrFCCvParam* points[2] = {first, second};
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20012, [&] { coupling->SetImposedPoints(2, points); }));
  }
  EXPECT_EQ(coupling->GetNbImposedPoints(), 0);
  EXPECT_THAT(PointAt(*coupling, 0.25, 0), IsNear(before, 1e-12));
  {
    // Beyond the limits of guide 1, once they are narrowed.
    coupling->SetGuideLimit(1, 1, AtArc(1, 50));
    QelFrFCCvParam point[2] = {AtArc(0, 30), AtArc(1, 60)};
    QelFrFCCvParam* points[1] = {point};
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20013, [&] { coupling->SetImposedPoints(1, points); }));
  }
  EXPECT_EQ(coupling->GetNbImposedPoints(), 0);
  // A parameter that is no number, on either guide, is refused as the others are.
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    for (int guide = 0; guide < 2; ++guide) {
      SCOPED_TRACE(bad);
      QelFrFCCvParam point[2] = {AtArc(0, 30), AtArc(1, 40)};
      point[guide].SetCrvParam(QelCrvParam(bad));
      QelFrFCCvParam* points[1] = {point};
      EXPECT_TRUE(
          RaisesCode<QelFrFOpeInputError>(0x20008, [&] { coupling->SetImposedPoints(1, points); }));
      EXPECT_EQ(coupling->GetNbImposedPoints(), 0);
    }
  }

  // Outside [-e1, 1 + e1] the evaluation answers false without a report.
  QelReportCounter reports;
  int curve = -1;
  QelCrvParam param;
  EXPECT_FALSE(coupling->GetCrvParamOnGuide(1.5, 0, curve, param));
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 0);
}

TEST_F(ImposedPointsTest, UnsupportedAndNullInputReportAndAnswerNeutrally) {
  QelReportCounter reports;
  coupling->Reserved1();
  EXPECT_EQ(coupling->GetReserved(), nullptr);
  coupling->SetGuideLaws(nullptr);
  EXPECT_EQ(coupling->GetGuideOrientation(2), 0);
  EXPECT_EQ(coupling->GetGuide(-1), nullptr);
  EXPECT_EQ(coupling->GetGuide(2), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 3);
  int type = 0;
  coupling->GetCouplingType(type);
  EXPECT_EQ(type, QelFrFCoupling::kImposedPoints);
}

TEST_F(ImposedPointsTest, CreatorsRefuseMissingGuides) {
  QelFrFObject owner = Owner();
  QelFrFCompositeCurve* withNull[2] = {guides[0].Get(), nullptr};
  QelReportCounter reports;
  EXPECT_EQ(CreateImposedPointsCoupling(owner, 2, withNull, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateImposedPointsCoupling(owner, 0, withNull, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateImposedPointsCoupling(static_cast<QelGeoFactory*>(nullptr), 1, 1, withNull,
                                        nullptr, nullptr),
            nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 3);
}

TEST_F(ImposedPointsTest, MappingLawsAreTheCallersCopies) {
  ImposeOne(40, 48);
  QelLaw** laws = coupling->CreateMappingLaws();
  ASSERT_NE(laws, nullptr);
  EXPECT_NEAR(laws[0]->Eval(0.5), 0.4, 1e-12);
  EXPECT_NEAR(laws[1]->Eval(0.5), 0.6, 1e-12);
  for (int i = 0; i < 2; ++i) factory->Remove(laws[i]);
  delete[] laws;
}

TEST_F(ImposedPointsTest, PointsThatCoincideOnAGuideHoldItStill) {
  // Two points at arc 30 of guide 0, and at arcs 20 and 50 of guide 1. Their rows are at
  // w = (0.3 + 0.25) / 2 = 0.275 and (0.3 + 0.625) / 2 = 0.4625; between them guide 0 stays put.
  coupling->SetContinuityOptions(2, 0);
  QelFrFCCvParam first[2] = {AtArc(0, 30), AtArc(1, 20)};
  QelFrFCCvParam second[2] = {AtArc(0, 30), AtArc(1, 50)};
  QelFrFCCvParam* points[2] = {first, second};
  coupling->SetImposedPoints(2, points);
  const std::vector<double> params = ImposedParams(*coupling);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_NEAR(params[0], 0.275, 1e-12);
  EXPECT_NEAR(params[1], 0.4625, 1e-12);
  for (double w : {0.275, 0.3, 0.4, 0.4625})
    EXPECT_THAT(PointOf(*coupling, w, 0), IsNear(QelMathPoint(32, -1, 3), 1e-9)) << w;
  EXPECT_THAT(PointOf(*coupling, 0.275, 1), IsNear(QelMathPoint(32, 19, 8), 1e-9));
  EXPECT_THAT(PointOf(*coupling, 0.4625, 1), IsNear(QelMathPoint(62, 19, 8), 1e-9));
  EXPECT_THAT(PointOf(*coupling, 1.0, 0), IsNear(QelMathPoint(102, -1, 3), 1e-9));
  // The laws are chains of pieces now: there is no single spline to copy.
  QelReportCounter reports;
  EXPECT_EQ(coupling->CreateMappingLaws(), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

// A guide that runs against the other and is turned after its points are set: two points coincide
// on it, at arc 40 (x = 52), and lie at arcs 30 and 60 of guide 0. Turned, it runs from its end,
// its points at 1 - 0.5 of it, so the rows are at w = (0.3 + 0.5) / 2 = 0.4 and (0.6 + 0.5) / 2 =
// 0.55, between which it must stay at its point while guide 0 moves from x = 32 to 62. Laws
// rebuilt without the points' groups passed the point at both rows and strayed between them.
// Points that the turn leaves running against the guide are refused, and nothing changes.
TEST_F(ImposedPointsTest, ATurnedGuideKeepsThePointsThatCoincideOnIt) {
  const QelChainRef against = Polyline({{92, 19, 8}, {52, 19, 8}, {12, 19, 8}});
  QelFrFCompositeCurve* chains[2] = {guides[0].Get(), against.Get()};
  QelFrFObject owner = Owner();
  QelFrFCoupling* turned = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
  turned->SetContinuityOptions(2, 0);
  const auto at = [&](int i, double length) {
    QelFrFCCvParam position;
    EXPECT_EQ(chains[i]->GetParamFromLength(length, position), 0);
    return position;
  };
  QelFrFCCvParam first[2] = {at(0, 30), at(1, 40)};
  QelFrFCCvParam second[2] = {at(0, 60), at(1, 40)};
  QelFrFCCvParam* points[2] = {first, second};
  turned->SetImposedPoints(2, points);
  turned->SetGuideOrientation(1, -1);

  const std::vector<double> params = ImposedParams(*turned);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_NEAR(params[0], 0.4, 1e-12);
  EXPECT_NEAR(params[1], 0.55, 1e-12);
  EXPECT_THAT(PointOf(*turned, 0.0, 1), IsNear(QelMathPoint(12, 19, 8), 1e-9));
  EXPECT_THAT(PointOf(*turned, 1.0, 1), IsNear(QelMathPoint(92, 19, 8), 1e-9));
  EXPECT_THAT(PointOf(*turned, 0.4, 0), IsNear(QelMathPoint(32, -1, 3), 1e-9));
  EXPECT_THAT(PointOf(*turned, 0.55, 0), IsNear(QelMathPoint(62, -1, 3), 1e-9));
  for (int k = 0; k <= 15; ++k) {
    const double w = 0.4 + 0.01 * k;
    EXPECT_THAT(PointOf(*turned, w, 1), IsNear(QelMathPoint(52, 19, 8), 1e-9)) << w;
  }

  // Distinct points on guide 1, in its order against w, cannot survive a turn back.
  QelFrFCCvParam early[2] = {at(0, 30), at(1, 50)};
  QelFrFCCvParam late[2] = {at(0, 60), at(1, 40)};
  QelFrFCCvParam* ordered[2] = {early, late};
  turned->SetImposedPoints(2, ordered);
  EXPECT_THROW(turned->SetGuideOrientation(1, 1), QelFrFOpeInputError);
  EXPECT_EQ(turned->GetGuideOrientation(1), -1);
  EXPECT_THAT(PointOf(*turned, 0.0, 1), IsNear(QelMathPoint(12, 19, 8), 1e-9));

  // Nor can the points that removing one leaves, whose laws were built without their groups.
  QelFrFCCvParam middle[2] = {at(0, 45), at(1, 45)};
  QelFrFCCvParam* three[3] = {early, middle, late};
  turned->SetImposedPoints(3, three);
  turned->RemoveImposedPoint(1);
  ASSERT_EQ(turned->GetNbImposedPoints(), 2);
  const QelMathPoint before = PointOf(*turned, 0.3, 1);
  EXPECT_THROW(turned->SetGuideOrientation(1, 1), QelFrFOpeInputError);
  EXPECT_EQ(turned->GetGuideOrientation(1), -1);
  EXPECT_THAT(PointOf(*turned, 0.3, 1), IsNear(before, 0.0));
  Remove(turned);
}

TEST_F(ImposedPointsTest, GuideLawsShapeTheCorrespondenceAndItsInverse) {
  // One curve a guide: a line of 100 along x and the reversed line of 80 along x. The spline s
  // through (0, 0), (0.5, 0.25), (1, 1) runs from 0 to 1 and rises, so the junction law is the
  // identity and each guide's normalised parameter at w is s(w).
  QelChainRef a = Polyline({{2, -1, 3}, {102, -1, 3}});
  QelFrFCompositeCurve* chains[2] = {a.Get(), guides[1].Get()};
  QelFrFObject owner = Owner();
  QelFrFCoupling* shaped = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
  const double x[3] = {0, 0.5, 1}, y[3] = {0, 0.25, 1};
  QelTemporary<QelLaw> first(factory->CreateSplineLaw(3, x, y));
  QelTemporary<QelLaw> second(factory->CopyLaw(first.Get()));
  QelLaw* laws[2] = {first.Get(), second.Get()};
  shaped->SetGuideLaws(laws);
  for (double w : {0.0, 0.2, 0.5, 0.85, 1.0}) {
    SCOPED_TRACE(w);
    const double s = first->Eval(w);
    EXPECT_THAT(PointOf(*shaped, w, 0), IsNear(QelMathPoint(2 + 100 * s, -1, 3), 1e-9));
    EXPECT_THAT(PointOf(*shaped, w, 1), IsNear(QelMathPoint(12 + 80 * s, 19, 8), 1e-9));
    for (int i = 0; i < 2; ++i) {
      int curve = -1;
      QelCrvParam param;
      ASSERT_TRUE(shaped->GetCrvParamOnGuide(w, i, curve, param));
      double back = -1;
      ASSERT_TRUE(shaped->GetCouplingParam(i, curve, param, back));
      EXPECT_NEAR(back, w, 1e-9) << "guide " << i;
    }
  }
  // Imposed points no longer shape anything while the guide laws are set.
  QelFrFCCvParam point[2] = {AtArc(0, 40), AtArc(1, 48)};
  QelFrFCCvParam* points[1] = {point};
  shaped->SetImposedPoints(1, points);
  EXPECT_THAT(PointOf(*shaped, 0.5, 0), IsNear(QelMathPoint(27, -1, 3), 1e-9));
  Remove(shaped);
}

TEST_F(ImposedPointsTest, RefusedLawsKeepTheLimits) {
  // The same point twice on every guide gives two rows at one w: no law goes through them.
  coupling->SetGuideLimit(0, 1, AtArc(0, 90));
  QelFrFCCvParam point[2] = {AtArc(0, 40), AtArc(1, 48)};
  QelFrFCCvParam* points[2] = {point, point};
  bool raised = false;
  try {
    coupling->SetImposedPoints(2, points);
  } catch (const QelError&) {
    raised = true;
  }
  ASSERT_TRUE(raised);
  EXPECT_EQ(coupling->GetNbImposedPoints(), 0);
  int n = -1;
  double* params = nullptr;
  coupling->GetImposedParams(n, params);
  EXPECT_EQ(n, 0);
  // The limits are still there, and new points build on them.
  ASSERT_NE(coupling->GetGuideLimits(), nullptr);
  const QelFrFCCvParam& end = coupling->GetGuideLimits()[0].GetLimit(1);
  EXPECT_THAT(guides[0]->EvalPoint(end), IsNear(QelMathPoint(92, -1, 3), 1e-9));
  QelFrFCCvParam* one[1] = {point};
  coupling->SetImposedPoints(1, one);
  EXPECT_THAT(PointOf(*coupling, 1.0, 0), IsNear(QelMathPoint(92, -1, 3), 1e-9));
  coupling->GetImposedParams(n, params);
  ASSERT_EQ(n, 1);
  EXPECT_THAT(PointOf(*coupling, params[0], 0), IsNear(QelMathPoint(42, -1, 3), 1e-9));
  delete[] params;
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(CouplingTest, ClosedGuidesGetPeriodicLaws) {
  auto circle = [&](double radius, const QelMathPoint& centre) {
    const QelMathPlane plane(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
    std::vector<QelCurve*> halves = {
        factory->CreateCircle(radius, plane, 0, 3.141592653589793),
        factory->CreateCircle(radius, plane, 3.141592653589793, 2 * 3.141592653589793)};
    QelChainRef chain = QelMakeForwardChain(halves, config);
    chain->SetClosed(1);
    return chain;
  };
  QelChainRef a = circle(50, {10, 20, 0});
  QelChainRef b = circle(70, {10, 20, 30});
  QelFrFCompositeCurve* chains[2] = {a.Get(), b.Get()};
  struct Case {
    int level;
    bool periodic;
  };
  for (const Case& c :
       {Case{GetKqfVyrLevel(), true},
        Case{QelVyrVersionLevel_ImposedPointMapping_ClosureForCompositeLaw - 1, false}}) {
    SCOPED_TRACE(c.level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(c.level);
    a->SetSoftwareConfiguration(configuration);
    b->SetSoftwareConfiguration(configuration);
    QelFrFObject owner(factory, configuration);
    QelFrFCoupling* coupling = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
    QelFrFCCvParam point[2];
    a->GetParamFromLength(0.4 * a->GetLength(), point[0]);
    b->GetParamFromLength(0.6 * b->GetLength(), point[1]);
    QelFrFCCvParam* points[1] = {point};
    coupling->SetImposedPoints(1, points);
    QelLaw** laws = coupling->CreateMappingLaws();
    ASSERT_NE(laws, nullptr);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(laws[i]->Eval(0), 0, 1e-12);
      EXPECT_NEAR(laws[i]->Eval(0.5), i == 0 ? 0.4 : 0.6, 1e-12);
      EXPECT_NEAR(laws[i]->Eval(1), 1, 1e-12);
      if (c.periodic) {
        EXPECT_NEAR(laws[i]->EvalFirstDeriv(0), laws[i]->EvalFirstDeriv(1), 1e-12);
        EXPECT_NEAR(laws[i]->EvalSecondDeriv(0), laws[i]->EvalSecondDeriv(1), 1e-12);
      }
    }
    if (!c.periodic) {
      EXPECT_NEAR(laws[0]->EvalFirstDeriv(0), 0.7, 1e-12);
      EXPECT_NEAR(laws[0]->EvalFirstDeriv(1), 1.3, 1e-12);
    }
    for (int i = 0; i < 2; ++i) factory->Remove(laws[i]);
    delete[] laws;
    Remove(coupling);
  }
}

}  // namespace
}  // namespace galvorn
