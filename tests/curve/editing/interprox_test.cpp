#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/editing/interprox.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class InterproxTest : public GeometryTest {
 protected:
  /// The segment from (0, 0, 0) to (10, 0, 0) as a cubic of three arcs, at unit speed from the
  /// parameter `start`.
  QelNurbsCurve* Segment(double start = 0) {
    const std::vector<double> knots = {start, start + 10.0 / 3, start + 20.0 / 3, start + 10};
    const std::vector<QelMathPoint> poles = {{0, 0, 0},        {10.0 / 9, 0, 0}, {10.0 / 3, 0, 0},
                                             {20.0 / 3, 0, 0}, {80.0 / 9, 0, 0}, {10, 0, 0}};
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  }
  /// 40 points on y = x (10 - x) / 25.
  QelMathSetOfPointsND Parabola() {
    QelMathSetOfPointsND points(3);
    for (int i = 0; i < 40; ++i) {
      const double x = 10 * (i + 0.5) / 40;
      points.AddPoint(QelMathPoint(x, x * (10 - x) / 25, 0));
    }
    return points;
  }
};

double LargestGapToParabola(const QelCurve* curve, double start = 0) {
  double gap = 0;
  for (int k = 0; k <= 100; ++k) {
    const QelMathPoint p =
        curve->EvalPoint(QelCrvParam(start + 0.1 * k, curve->GetParamReference()));
    gap = std::max(gap, std::abs(p[1] - p[0] * (10 - p[0]) / 25) + std::abs(p[2]));
  }
  return gap;
}

TEST_F(InterproxTest, FitsTheParabolaThroughFixedEnds) {
  for (const bool weighted : {false, true}) {
    QelNurbsCurve* curve = Segment();
    const QelMathSetOfPointsND points = Parabola();
    const double zero = 0.0;
    const int impositions[2] = {1, 1};
    std::unique_ptr<QelInterproxCrv> op(
        QelCreateInterproxCrv(factory, config, QelList<QelCurve*>{curve}, &points, nullptr, zero,
                              zero, zero, impositions, QelSkillAdvanced));
    if (weighted) op->SetTolApprox(1.0);
    op->Run();
    EXPECT_LT(LargestGapToParabola(curve), 1e-7) << weighted;
    EXPECT_EQ(curve->GetOneControlPoint(1), QelMathPoint(0, 0, 0));
    EXPECT_EQ(curve->GetOneControlPoint(6), QelMathPoint(10, 0, 0));
    EXPECT_EQ(curve->GetKnotVector()->GetNumberOfKnots(), 4);
  }
}

TEST_F(InterproxTest, EmptyArcsLoseTheirKnotsOnlyForTheSolve) {
  // No point reaches the middle arc: its knots are removed for the fit and put back, a knot of
  // value 0 too.
  for (const double start : {0.0, -10.0 / 3}) {
    QelNurbsCurve* curve = Segment(start);
    QelMathSetOfPointsND points(3);
    for (int i = 0; i < 30; ++i) {
      const double x = i < 15 ? 3.0 * i / 15 : 7.2 + 2.8 * (i - 15) / 15;
      points.AddPoint(QelMathPoint(x, x * (10 - x) / 25, 0));
    }
    const double zero = 0.0;
    const int impositions[2] = {1, 1};
    // Runs at creation, on the curve in place.
    const std::unique_ptr<QelInterproxCrv> interprox(
        QelCreateInterproxCrv(factory, config, QelList<QelCurve*>{curve}, &points, nullptr, zero,
                              zero, zero, impositions));
    const QelKnotVector& knots = *curve->GetKnotVector();
    ASSERT_EQ(knots.GetNumberOfKnots(), 4) << start;
    EXPECT_NEAR(knots.GetKnotValue(2), start + 10.0 / 3, 1e-12);
    EXPECT_NEAR(knots.GetKnotValue(3), start + 20.0 / 3, 1e-12);
    EXPECT_LT(LargestGapToParabola(curve, start), 1e-7) << start;
  }
}

TEST_F(InterproxTest, RefusalsAndReplay) {
  const QelMathSetOfPointsND points = Parabola();
  const double zero = 0.0, tension = 0.01;
  const int tight[2] = {2, 2};
  QelNurbsCurve* bezier = factory->CreateNurbsCurve(
      QelKnotVector::CreateOneArc(3, 0, 10), false,
      std::vector<QelMathPoint>{{0, 0, 0}, {3, 0, 0}, {7, 0, 0}, {10, 0, 0}});
  std::unique_ptr<QelInterproxCrv> op(
      QelCreateInterproxCrv(factory, config, QelList<QelCurve*>{bezier}, &points, nullptr, zero,
                            zero, zero, tight, QelSkillAdvanced));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { op->Run(); }));
  // The implementation answers to the interface's meta-class.
  EXPECT_EQ(&op->GetMetaClass(), &QelInterproxCrv::QelInterproxCrv_MetaClass());
  EXPECT_STREQ(op->IsA(), "QelInterproxCrv");
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateInterproxCrv(factory, config, QelList<QelCurve*>{}, &points, nullptr, zero, zero, zero,
                          tight);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateInterproxCrv(factory, config, QelList<QelCurve*>{bezier}, nullptr, nullptr, zero, zero,
                          zero, tight);
  }));

  const int loose[2] = {1, 0};
  QelNurbsCurve* curve = Segment();
  QelVyrReplayRecord::Start();
  // Runs, and records itself, at creation.
  const std::unique_ptr<QelInterproxCrv> interprox(QelCreateInterproxCrv(
      factory, config, QelList<QelCurve*>{curve}, &points, nullptr, tension, tension, zero, loose));
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);

  // Outside the operator-test tool the loader also shows the recorded points, as one object.
  int objects[2] = {0, 0};
  for (const bool underTool : {true, false}) {
    const QelVyrIsUnderZmt::Scope scope(underTool);
    QelVyrStream reader(records[0].input);
    const std::unique_ptr<QelVyrOperator> loaded(
        QelLoadQelInterproxCrvOne(reader, records[0].levelOfRuntime, records[0].versionOfStream));
    ASSERT_NE(loaded, nullptr);
    objects[underTool ? 0 : 1] = loaded->GetFactory()->GetNumberOfObjects();
  }
  EXPECT_EQ(objects[1], objects[0] + 1);
}

}  // namespace
}  // namespace galvorn
