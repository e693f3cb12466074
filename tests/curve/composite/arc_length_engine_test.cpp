/*
 * Checks the engine that evaluates a chain of curves by arc length, and the coordinate functions
 * built on it. An abscissa along the chain is turned into a curve and a local parameter, and point
 * and derivatives follow from there. The shared sample is a bend of a line, a quarter arc and a
 * line, whose exact values are known. Further tests cover abscissae off the chain, streaming,
 * duplicates that outlive their source, and parameters given explicitly instead of computed.
 */
#include "galvorn/curve/composite/arc_length_engine.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/arc_length_function.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/function_readers.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::BendPoint;
using sample_chains::kBendLength;

class ArcLengthEngineTest : public GeometryTest {
 protected:
  // The engines are built on the raw pointer of this reference, so the fixture keeps the chain
  // alive for the whole test.
  QelChainRef bend = sample_chains::Bend(factory, config);
};

/// The point, the unit tangent and the curvature of the bend at abscissae across it.
void ExpectArcLengthParametrisation(QelG2IntoC2CommonEngine& engine) {
  EXPECT_NEAR(engine.GetTotalCCVLength(), kBendLength, 1e-6);
  for (int k = 0; k <= 40; ++k) {
    // The samples sit at the middles of 41 equal steps and so miss both ends. They also miss the
    // joints, where the second derivative jumps: the closest one, at about 9.85, is 0.15 short of
    // the joint at 10.
    const double s = (k + 0.5) / 41 * kBendLength;
    QelMathPoint point;
    QelMathVector first, second;
    engine.EvalPoint3D(s, point);
    engine.EvalFirstDeriv3D(s, first);
    engine.EvalSecondDeriv3D(s, second);
    EXPECT_LT(point.DistanceTo(BendPoint(s)), 1e-6) << s;
    EXPECT_NEAR(first.Norm(), 1, 1e-6) << s;
    // The arc has radius 5, so its quarter turn is 2.5 * pi long, from 10 to about 17.85, and its
    // curvature is 1 / 5 = 0.2. In arc length the second derivative has the curvature as its norm,
    // and on the lines it is zero.
    const bool onArc = s > 10 && s < 10 + 2.5 * QelPI;
    EXPECT_NEAR(second.Norm(), onArc ? 0.2 : 0, 1e-6) << s;
  }
}

TEST_F(ArcLengthEngineTest, ReadsTheBendInArcLength) {
  QelG2IntoC2CommonEngine engine(bend.Get());
  ExpectArcLengthParametrisation(engine);
  // A vertex belongs to the earlier curve; the start of a reversed curve is its high limit.
  int curve = -1;
  double t = 0;
  engine.GlobalToLocal(10.0, curve, t);
  EXPECT_EQ(curve, 0);
  EXPECT_DOUBLE_EQ(t, 10);
  // A step of 1e-9 past the vertex already belongs to the reversed arc, whose local parameter then
  // falls from the high limit as the abscissa grows.
  engine.GlobalToLocal(10.0 + 1e-9, curve, t);
  EXPECT_EQ(curve, 1);
  EXPECT_NEAR(t, bend->GetCurveLimits(1).GetHighValue(), 1e-8);
  double start = 0, end = 0;
  engine.GetGlobalExtremitiesOfCrv(2, start, end);
  EXPECT_NEAR(end - start, 10, 1e-9);
}

TEST_F(ArcLengthEngineTest, RefusesAnAbscissaOffTheChain) {
  QelG2IntoC2CommonEngine engine(bend.Get());
  // A refused abscissa leaves the cached position of the last one as it was.
  EXPECT_NEAR(engine.EvalX(5.0), 5.0, 1e-9);
  EXPECT_TRUE(RaisesCode<QelGeometricObjectsInternalError>(
      0x20006, [&] { engine.EvalX(kBendLength + 0.01); }));
  QelMathVector tangent;
  // Evaluating at 5 again after the refusal shows that the cached position still serves: the first
  // line runs along x, so its tangent is (1, 0, 0).
  engine.EvalFirstDeriv3D(5.0, tangent);
  EXPECT_LT((tangent - QelMathVector(1, 0, 0)).Norm(), 1e-9);
  EXPECT_TRUE(RaisesCode<QelGeometricObjectsInternalError>(
      0x20006, [&] { engine.EvalX(kBendLength + 0.01); }));
  EXPECT_TRUE(RaisesCode<QelGeometricObjectsInternalError>(0x20006, [&] { engine.EvalX(-0.01); }));
  // Just past the end, the last curve answers with its end.
  QelMathPoint end;
  engine.EvalPoint3D(kBendLength + 1e-10, end);
  EXPECT_LT(end.DistanceTo(QelMathPoint(15, 15, 0)), 1e-9);
}

TEST_F(ArcLengthEngineTest, ComesBackFromAStreamAndStillEvaluates) {
  QelG2IntoC2CommonEngine engine(bend.Get());
  QelVyrStream written;
  engine.Stream(written);
  QelVyrStream stream(written.GetBytes());
  const std::unique_ptr<QelG2IntoC2CommonEngine> read(
      QelG2IntoC2CommonEngine::UnStream(stream, QelGetDefaultTolerance()));
  ASSERT_TRUE(read);
  ExpectArcLengthParametrisation(*read);

  // Two cumulative lengths for three curves: the record is read to its end and refused.
  QelVyrStream wrong;
  wrong.WriteShort(1);
  bend->Stream(wrong);
  wrong.WriteShort(0);
  wrong.WriteShort(1);
  wrong.WriteShort(2);
  wrong.WriteDouble(0.0);
  wrong.WriteDouble(10.0);
  wrong.WriteBoolean(false);
  wrong.WriteBoolean(true);
  // A marker behind the record. Reading 7 back at the end shows that the refused record was
  // consumed completely, so that whatever follows it in a stream can still be read.
  wrong.WriteLong(7);
  QelVyrStream rereading(wrong.GetBytes());
  // The counter is set up before the call whose single report it has to count.
  QelReportCounter reports;
  EXPECT_EQ(QelG2IntoC2CommonEngine::UnStream(rereading, QelGetDefaultTolerance()), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  EXPECT_EQ(rereading.ReadLong(), 7);
}

TEST_F(ArcLengthEngineTest, CoordinateFunctionsShareTheEngineAndItsStreamForm) {
  QelG2IntoC2CommonEngine engine(bend.Get());
  const QelFunctionG2IntoC2 y(&engine, 2, QelGetDefaultTolerance());
  // Coordinates are numbered from 1, so 2 selects y. There is no fourth one, and evaluation
  // answers with QeldoubleMax.
  const QelFunctionG2IntoC2 beyond(&engine, 4, QelGetDefaultTolerance());
  EXPECT_EQ(beyond.Eval(1.0), QeldoubleMax);
  // An arc length of pi on radius 5 is a turn of 36 degrees, where y = 5 - 5 * cos(36 degrees),
  // about 0.955. Neither derivative of y vanishes there, so the difference quotients below test
  // something.
  const double s = 10 + QelPI;  // on the arc
  EXPECT_NEAR(y.Eval(s), BendPoint(s).GetY(), 1e-9);
  const double h = 1e-4;
  EXPECT_NEAR(y.EvalFirstDeriv(s), (y.Eval(s + h) - y.Eval(s - h)) / (2 * h), 1e-7);
  EXPECT_NEAR(y.EvalSecondDeriv(s), (y.EvalFirstDeriv(s + h) - y.EvalFirstDeriv(s - h)) / (2 * h),
              1e-7);

  QelVyrStream written;
  y.Stream(written);
  QelVyrStream stream(written.GetBytes());
  std::unique_ptr<QelMathFunctionX> read(
      QelMathFunctionGeneral::UnStream(stream, QelGetDefaultTolerance()));
  ASSERT_TRUE(read);
  // A duplicate keeps the engine alive after the function that was read is gone.
  std::unique_ptr<QelMathFunctionX> duplicate(static_cast<QelMathFunctionX*>(read->Duplicate()));
  read.reset();
  EXPECT_NEAR(duplicate->Eval(s), BendPoint(s).GetY(), 1e-6);
  EXPECT_EQ(QelGetFunctionXUnStreamFrF(17), nullptr);
  EXPECT_NE(QelGetFunctionXUnStreamFrF(20), nullptr);
}

TEST_F(ArcLengthEngineTest, ExplicitParametersRunFromTheStartOfAReversedCurve) {
  // The segment is run from (14, 2, 0) back to (4, 2, 0); x(s) = 3 + s gives t = A - x + b.
  QelCurve* segment = factory->CreateLine(QelMathPoint(4, 2, 0), QelMathPoint(14, 2, 0));
  QelCurve* curves[1] = {segment};
  const QelCrvLimits limits[1] = {segment->GetLimits()};
  const int orientations[1] = {-1};
  const QelChainRef chain =
      QelChainRef::Adopt(CreateCompositeCurve(1, curves, limits, orientations, nullptr));
  const double high = segment->GetLimits().GetHighValue();
  // At s = 2.5 the parameter curve gives x = 5.5. With the offset 3 the local parameter is high -
  // 5.5 + 3 = high - 2.5, which is the point (11.5, 2, 0), or 14 - s in x. The reversal also makes
  // the first derivative point along -x.
  const QelListPtrQelCurve paramCurves{
      factory->CreateLine(QelMathPoint(3, 0, 0), QelMathPoint(3 + high, 0, 0))};
  const QelRawColldouble offsets{3.0};
  const QelRawColldouble abscissae{0.0, 10.0};
  QelG2IntoC2CommonEngine engine(chain.Get(), &paramCurves, &offsets, &abscissae, config);
  for (const double s : {0.0, 2.5, 10.0}) {
    QelMathPoint point;
    QelMathVector first, second;
    engine.EvalPoint3D(s, point);
    engine.EvalFirstDeriv3D(s, first);
    engine.EvalSecondDeriv3D(s, second);
    EXPECT_LT(point.DistanceTo(QelMathPoint(14 - s, 2, 0)), 1e-12) << s;
    EXPECT_LT((first - QelMathVector(-1, 0, 0)).Norm(), 1e-12) << s;
    EXPECT_LT(second.Norm(), 1e-12) << s;
  }
}

}  // namespace
}  // namespace galvorn
