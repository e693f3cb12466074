#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/editing/match_curves.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

struct Jet {
  QelMathPoint point;
  QelMathVector tangent, curvature;
};

Jet JetAt(const QelCurve* curve, double t) {
  QelMathPoint p;
  QelMathVector d1, d2;
  curve->Eval(QelCrvParam(t, curve->GetParamReference()), QelEvalUpToOrder(2), &p, &d1, &d2);
  const QelMathVector unit = d1.Normalized();
  return {p, unit, (d2 - unit * d2.Dot(unit)) / d1.SquareNorm()};
}

double Angle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

class MatchTest : public GeometryTest {
 protected:
  QelCircle* arc = factory->CreateCircle(10, SkewPlane(), 0.2, 1.4);
  double ArcEnd() const { return arc->GetLimits().GetHighValue(); }
  /// A quintic Bezier on [1, 3] that starts near the end of the arc and runs away from it.
  QelNurbsCurve* Quintic() {
    const Jet end = JetAt(arc, ArcEnd());
    const QelMathVector side = end.tangent.Cross(QelMathVector(0.3, 1, 0.2)).Normalized();
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 6; ++i) {
      poles.push_back(end.point + QelMathVector(0.4, -0.3, 0.2) + end.tangent * (4.0 * i + 0.5) +
                      side * (0.8 * std::sin(1.1 * i) + 0.1 * i * i));
    }
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 1, 3), false, poles);
  }
  void ExpectG2OnTheArcEnd(const QelNurbsCurve* curve, const QelMathPoint& farEnd) {
    const Jet target = JetAt(arc, ArcEnd());
    const Jet start = JetAt(curve, 1.0);
    EXPECT_LT(start.point.DistanceTo(target.point), 1e-10);
    EXPECT_LT(Angle(start.tangent, target.tangent), 1e-9);
    EXPECT_LT((start.curvature - target.curvature).Norm(), 1e-8);
    EXPECT_NEAR(start.curvature.Norm(), 0.1, 1e-8);
    EXPECT_EQ(curve->GetOneControlPoint(6), farEnd);
  }
};

TEST_F(MatchTest, CurveCurveMatchIsG2OntoTheArc) {
  QelNurbsCurve* curve = Quintic();
  const QelMathPoint farEnd = curve->GetOneControlPoint(6);
  std::unique_ptr<QelMatchCrvCrv> op(
      CreateMatchCrvCrv(factory, curve, nullptr, arc, nullptr, QelSkillAdvanced, config));
  EXPECT_EQ(op->IsDeformed(0), 1);
  EXPECT_EQ(op->IsDeformed(1), 0);
  EXPECT_EQ(op->GetContinuityMode(0), 1);
  op->SetContinuity(2);
  op->Run();
  ExpectG2OnTheArcEnd(curve, farEnd);
  // Each run starts from the curve as it was given.
  op->Run();
  ExpectG2OnTheArcEnd(curve, farEnd);
}

TEST_F(MatchTest, MatchCurveIsG2OntoTheArc) {
  QelNurbsCurve* curve = Quintic();
  const QelMathPoint farEnd = curve->GetOneControlPoint(6);
  QelPointOnCurve* start =
      factory->CreatePointOnCurve(curve, QelCrvParam(1.0, curve->GetParamReference()));
  std::unique_ptr<QelMatchCurve> op(
      QelCreateMatchCurve(factory, config, start, curve, arc,
                          QelCrvParam(ArcEnd(), arc->GetParamReference()), QelSkillAdvanced));
  op->SetMatchOrder(3);
  op->Run();
  EXPECT_EQ(op->GetOrientation(), 1);
  ExpectG2OnTheArcEnd(curve, farEnd);
}

TEST_F(MatchTest, APolylineMatchedToOrderThreeIsRaisedAndMeetsTheCurvature) {
  // Degree 1 with poles to spare: the third pole needs a second difference, so degree 2 at least.
  const Jet end = JetAt(arc, ArcEnd());
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 6; ++i) {
    poles.push_back(end.point + QelMathVector(0.3, -0.2, 0.1) + end.tangent * (3.0 * i + 0.5) +
                    QelMathVector(0, 0.4 * (i % 2), 0.1 * i));
  }
  QelNurbsCurve* curve = MakeNurbs(factory, 1, poles);
  const QelCrvLimits limits = curve->GetLimits();
  const QelMathPoint farEnd = curve->EvalPoint(limits.GetHigh());
  QelPointOnCurve* start = factory->CreatePointOnCurve(curve, limits.GetLow());
  std::unique_ptr<QelMatchCurve> op(
      QelCreateMatchCurve(factory, config, start, curve, arc,
                          QelCrvParam(ArcEnd(), arc->GetParamReference()), QelSkillAdvanced));
  op->SetMatchOrder(3);
  op->Run();
  EXPECT_GE(curve->GetKnotVector()->GetDegree(), 2);
  const Jet target = JetAt(arc, ArcEnd());
  const Jet matched = JetAt(curve, curve->GetLimits().GetLowValue());
  EXPECT_LT(matched.point.DistanceTo(target.point), 1e-10);
  EXPECT_LT(Angle(matched.tangent, target.tangent), 1e-9);
  EXPECT_LT((matched.curvature - target.curvature).Norm(), 1e-8);
  EXPECT_LT(curve->EvalPoint(curve->GetLimits().GetHigh()).DistanceTo(farEnd), 1e-12);
}

TEST_F(MatchTest, PositionOnlyMovesTheEndPole) {
  QelNurbsCurve* curve = Quintic();
  std::vector<QelMathPoint> before;
  for (int i = 1; i <= 6; ++i) before.push_back(curve->GetOneControlPoint(i));
  QelPoint* target = factory->CreateCartesianPoint(QelMathPoint(1, 2, 3));
  QelPointOnCurve* start =
      factory->CreatePointOnCurve(curve, QelCrvParam(1.0, curve->GetParamReference()));
  std::unique_ptr<QelMatchCurve> op(QelCreateMatchCurve(factory, config, start, curve, target));
  EXPECT_EQ(curve->GetOneControlPoint(1), QelMathPoint(1, 2, 3));
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(curve->GetOneControlPoint(i), before[i - 1]) << i;
  // A bare point has no tangent.
  op->SetMatchOrder(2);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] { op->Run(); }));
}

TEST_F(MatchTest, PropagationSpreadsTheMoveToTheFarEnd) {
  // Newest level: the free edge, so the far pole moves too, by 1/6.
  QelNurbsCurve* curve = Quintic();
  std::vector<QelMathPoint> before;
  for (int i = 1; i <= 6; ++i) before.push_back(curve->GetOneControlPoint(i));
  QelPoint* target = factory->CreateCartesianPoint(before[0] + QelMathVector(0.6, 1.2, -1.8));
  std::unique_ptr<QelMatchCrvCrv> op(
      CreateMatchCrvCrv(factory, curve, nullptr, nullptr, target, QelSkillAdvanced, config));
  op->SetPropagation(0, 1);
  op->Run();
  const QelMathVector delta(0.6, 1.2, -1.8);
  for (int k = 1; k <= 6; ++k) {
    const double share = k == 1 ? 1.0 : (6.0 - k + 1) / 6.0;
    EXPECT_LT(curve->GetOneControlPoint(k).DistanceTo(before[k - 1] + delta * share), 1e-12) << k;
  }
}

TEST_F(MatchTest, TangencyByTheEndPointKeepsTheSecondPoles) {
  // Two quintics whose ends nearly meet, at an angle: the common end moves onto the line of their
  // second poles, which the tangency leaves in place, with or without propagation.
  std::vector<QelMathPoint> first, second;
  for (int i = 0; i < 6; ++i) {
    first.emplace_back(2 + 3.0 * i, 1 + 0.4 * std::sin(1.3 * i), 0.2 * i);
    second.emplace_back(17.1 + 2.5 * i, 1 - 0.3 * i - 0.05 * i * i, 1 + 0.4 * std::cos(0.9 * i));
  }
  std::reverse(second.begin(), second.end());  // so that it ends at the junction too
  for (const int propagation : {0, 1}) {
    QelNurbsCurve* a =
        factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 1, 3), false, first);
    QelNurbsCurve* b =
        factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 0, 2), false, second);
    std::unique_ptr<QelMatchCrvCrv> op(
        CreateMatchCrvCrv(factory, a, nullptr, b, nullptr, QelSkillAdvanced, config));
    op->SetDeformedCurves(2);
    op->SetContinuity(1);
    op->SetTangencyByEndPoint(1);
    op->SetPropagation(0, propagation);
    op->SetPropagation(1, propagation);
    op->Run();
    const QelMathPoint junction = a->GetOneControlPoint(6);
    EXPECT_LT(junction.DistanceTo(b->GetOneControlPoint(6)), 1e-10) << propagation;
    // Propagation spreads the move of the common end over the poles before the tangency.
    const QelMathPoint secondA = a->GetOneControlPoint(5), secondB = b->GetOneControlPoint(5);
    if (!propagation) {
      EXPECT_EQ(secondA, first[4]);
      EXPECT_EQ(secondB, second[4]);
    }
    EXPECT_LT(Angle(junction - secondA, secondB - junction), 1e-9) << propagation;
  }
}

TEST_F(MatchTest, TangencyByTheEndPointAloneOntoATargetIsTheOrdinaryMatch) {
  // The arc is only a target: the end stays on it and the second pole gives the tangent.
  QelNurbsCurve* curve = Quintic();
  std::unique_ptr<QelMatchCrvCrv> op(
      CreateMatchCrvCrv(factory, curve, nullptr, arc, nullptr, QelSkillAdvanced, config));
  op->SetContinuity(1);
  op->SetTangencyByEndPoint(1);
  op->Run();
  const Jet target = JetAt(arc, ArcEnd());
  const Jet start = JetAt(curve, 1.0);
  EXPECT_LT(start.point.DistanceTo(target.point), 1e-10);
  EXPECT_LT(Angle(start.tangent, target.tangent), 1e-9);
}

TEST_F(MatchTest, RefusesCurvesThatCannotMove) {
  QelCircle* other = factory->CreateCircle(5, SkewPlane(), 2.0, 3.0);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x2000c, [&] { CreateMatchCrvCrv(factory, arc, nullptr, other, nullptr); }));
  QelPointOnCurve* onArc = factory->CreatePointOnCurve(arc, arc->GetLimits().GetLow());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] {
    QelCreateMatchCurve(factory, config, onArc, arc, arc,
                        QelCrvParam(5.0, arc->GetParamReference()));
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateMatchCurve(factory, config, nullptr, arc, arc,
                        QelCrvParam(5.0, arc->GetParamReference()));
  }));
}

}  // namespace
}  // namespace galvorn
