#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/editing/break.h"
#include "galvorn/curve/editing/mix.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using MixAndBreakTest = GeometryTest;

std::vector<QelMathPoint> Poles(int count, double phase) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < count; ++i) {
    poles.emplace_back(3 + 5.0 * i, 4 * std::sin(0.7 * i + phase), 2 * std::cos(1.3 * i - phase));
  }
  return poles;
}

QelMathPoint At(const QelCurve* curve, double t) {
  return curve->EvalPoint(QelCrvParam(t, curve->GetParamReference()));
}

TEST_F(MixAndBreakTest, MixIsTheLinearCombinationOfTheCurves) {
  QelNurbsCurve* a = MakeNurbs(factory, 3, Poles(7, 0.0));
  QelNurbsCurve* b = MakeNurbs(factory, 3, Poles(7, 1.1));
  std::vector<double> weights;
  for (int i = 0; i < 7; ++i) weights.push_back(1.0 + 0.3 * std::sin(i + 0.4));
  QelNurbsCurve* rational = MakeNurbs(factory, 3, Poles(7, 1.1), weights);

  std::unique_ptr<QelMixCurves> mix(CreateMixCurves(factory, a, b, 0.3));
  const QelNurbsCurve* result = mix->GetResult();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->IsRational());
  for (int k = 0; k <= 30; ++k) {
    const double t = 2 + 7 * k / 30.0;
    const QelMathVector expected =
        (At(a, t) - QelMathPoint()) * 0.3 + (At(b, t) - QelMathPoint()) * 0.7;
    EXPECT_LT(At(result, t).DistanceTo(QelMathPoint(expected)), 1e-12) << t;
  }

  // A polynomial curve counts with weights of 1.
  std::unique_ptr<QelMixCurves> mixed(CreateMixCurves(factory, a, rational, 2.0, -0.5));
  const QelNurbsCurve* r = mixed->GetResult();
  ASSERT_TRUE(r->IsRational());
  for (int i = 1; i <= 7; ++i) EXPECT_DOUBLE_EQ(r->GetOneWeight(i), 2.0 - 0.5 * weights[i - 1]);
}

TEST_F(MixAndBreakTest, MixRefusesMissingOrUnequalCurves) {
  QelNurbsCurve* a = MakeNurbs(factory, 3, Poles(7, 0.0));
  QelNurbsCurve* shorter = MakeNurbs(factory, 3, Poles(6, 0.0));
  EXPECT_TRUE(
      RaisesCode<QelFrFOpeInputError>(0x20003, [&] { CreateMixCurves(factory, a, nullptr, 0.5); }));
  EXPECT_TRUE(
      RaisesCode<QelFrFOpeInputError>(0x20003, [&] { CreateMixCurves(nullptr, a, a, 0.5); }));
  // Either curve may be the shorter one.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { std::unique_ptr<QelMixCurves>(CreateMixCurves(factory, a, shorter, 0.5)); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { std::unique_ptr<QelMixCurves>(CreateMixCurves(factory, shorter, a, 0.5)); }));
}

TEST_F(MixAndBreakTest, BreakAtAKnotGivesPiecesOnTheCurve) {
  QelNurbsCurve* curve = MakeTwistedNurbs(factory);
  const double knot = curve->GetKnotVector()->GetKnotValue(3);
  std::unique_ptr<QelBreakCurve> op(QelCreateBreakCurve(factory, config, curve, 3));
  ASSERT_EQ(op->GetNumberOfPieces(), 2);
  QelCurve* first = op->CreateBreakCurve();
  ASSERT_TRUE(op->Next());
  QelCurve* second = op->CreateBreakCurve();
  EXPECT_FALSE(op->Next());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { op->CreateBreakCurve(); }));
  op->Run();  // breaks once
  EXPECT_EQ(op->GetNumberOfPieces(), 2);

  EXPECT_EQ(first->GetLimits().GetHighValue(), knot);
  EXPECT_EQ(second->GetLimits().GetLowValue(), knot);
  for (int k = 0; k <= 20; ++k) {
    const double s = k / 20.0;
    const double t1 = 2 + (knot - 2) * s, t2 = knot + (9 - knot) * s;
    EXPECT_LT(At(first, t1).DistanceTo(At(curve, t1)), 1e-12) << t1;
    EXPECT_LT(At(second, t2).DistanceTo(At(curve, t2)), 1e-12) << t2;
  }
  // An existing curve redefined as the current piece.
  op->Beginning();
  QelNurbsCurve* target = MakeNurbs(factory, 2, Poles(3, 0.0));
  op->SetGlobalBreakCurve(target);
  EXPECT_LT(At(target, 0.5 * (2 + knot)).DistanceTo(At(curve, 0.5 * (2 + knot))), 1e-12);
}

TEST_F(MixAndBreakTest, BreakOfAPNurbsAtAPointStaysOnTheSurface) {
  QelPlane* plane = factory->CreatePlane(SkewPlane());
  QelPNurbs* pcurve = MakePNurbs(factory, plane, QelSurLimits(-5, -3, 8, 6));
  QelPointOnCurve* point =
      factory->CreatePointOnCurve(pcurve, QelCrvParam(4.4, pcurve->GetParamReference()));
  std::unique_ptr<QelBreakCurve> op(QelCreateBreakCurve(factory, config, point));
  auto* piece = QelCast<QelPNurbs>(op->CreateBreakCurve());
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->GetSupport(), plane);
  EXPECT_LT(At(piece, 3.0).DistanceTo(At(pcurve, 3.0)), 1e-12);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { op->SetGlobalBreakCurve(MakeNurbs(factory, 2, Poles(3, 0.0))); }));
}

TEST_F(MixAndBreakTest, BreakRefusesOtherCurves) {
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateBreakCurve(factory, config, static_cast<QelCurve*>(MakeSegment(factory)), 1);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { QelCreateBreakCurve(nullptr, config, MakeTwistedNurbs(factory), 1); }));
}

}  // namespace
}  // namespace galvorn
