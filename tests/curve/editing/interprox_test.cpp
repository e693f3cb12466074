#include <cmath>
#include <memory>
#include <string>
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
#include "galvorn/platform/stream/levels.h"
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

// The two impositions hold the ends of every curve of the list; the creator reads no more of them,
// whatever follows the two in memory.
TEST_F(InterproxTest, TwoImpositionsHoldTheEndsOfEveryCurve) {
  QelNurbsCurve* first = Segment();
  QelNurbsCurve* second = Segment();
  const QelMathSetOfPointsND points = Parabola();
  const double zero = 0.0;
  const struct {
    int impositions[2];
    int after[2];
  } block = {{1, 1}, {-1, -1}};
  delete QelCreateInterproxCrv(factory, config, QelList<QelCurve*>{first, second}, &points, nullptr,
                               zero, zero, zero, block.impositions);
  for (const QelNurbsCurve* curve : {first, second}) {
    EXPECT_LT(LargestGapToParabola(curve), 1e-7);
    EXPECT_EQ(curve->GetOneControlPoint(1), QelMathPoint(0, 0, 0));
    EXPECT_EQ(curve->GetOneControlPoint(6), QelMathPoint(10, 0, 0));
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

/// The points' root mean square distance to the curve, each to the nearest of dense samples.
double RootMeanSquareGap(const QelCurve* curve, const QelMathSetOfPointsND& points) {
  const QelCrvLimits limits = curve->GetMaxLimits();
  constexpr int kSamples = 4000;
  std::vector<QelMathPoint> samples;
  for (int k = 0; k <= kSamples; ++k) {
    const double t = std::lerp(limits.GetLowValue(), limits.GetHighValue(), double(k) / kSamples);
    samples.push_back(curve->EvalPoint(QelCrvParam(t, curve->GetParamReference())));
  }
  double sum = 0;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    const QelMathPoint point(points.GetPoint(i));
    double nearest = 1e300;
    for (const QelMathPoint& sample : samples) nearest = std::min(nearest, (sample - point).Norm());
    sum += nearest * nearest;
  }
  return std::sqrt(sum / points.GetNumberOfPoints());
}

TEST_F(InterproxTest, FreeEndsPullThroughArcsOfOneFoot) {
  // Evenly spaced points of a wave leave some arcs of the line with one foot, which cannot be
  // stretched over its arc: such an arc is merged for the fit, as an empty one is, and its knots
  // come back. The former level refused the pull.
  struct Case {
    int degree, arcs, points;
  };
  for (const Case c : {Case{2, 3, 5}, Case{2, 12, 20}, Case{3, 8, 12}, Case{3, 12, 20},
                       Case{3, 5, 12}, Case{1, 8, 12}, Case{1, 12, 20}}) {
    const std::string label =
        std::to_string(c.degree) + " " + std::to_string(c.arcs) + " " + std::to_string(c.points);
    // Uneven knots, away from the origin.
    std::vector<double> knots;
    for (int k = 0; k <= c.arcs; ++k)
      knots.push_back(5 + 10.0 * k / c.arcs + 0.3 * (k % 2) * (k < c.arcs));
    std::vector<QelMathPoint> poles;
    const int poleCount = c.arcs + c.degree;
    for (int j = 0; j < poleCount; ++j)
      poles.push_back({100 + 10.0 * j / (poleCount - 1), 50, -20});
    QelMathSetOfPointsND points(3);
    for (int i = 0; i < c.points; ++i) {
      const double x = 10.0 * i / (c.points - 1);
      points.AddPoint(QelMathPoint(100 + x, 50 + std::sin(x), -20 + 0.2 * x));
    }
    const double zero = 0.0;
    const int none[2] = {0, 0};
    for (const short level : {short(QelVyrVersionLevel_InterproxCrv_NarrowArcsMerged - 1),
                              QelVyrVersionLevel_InterproxCrv_NarrowArcsMerged}) {
      QelNurbsCurve* curve =
          factory->CreateNurbsCurve(QelKnotVector::CreateClamped(c.degree, knots, 1), false, poles);
      const double before = RootMeanSquareGap(curve, points);
      const auto pull = [&] {
        const std::unique_ptr<QelInterproxCrv> op(QelCreateInterproxCrv(
            factory, GetVyrSoftwareConfiguration(level), QelList<QelCurve*>{curve}, &points,
            nullptr, zero, zero, zero, none));
      };
      if (level < QelVyrVersionLevel_InterproxCrv_NarrowArcsMerged) {
        EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, pull)) << label;
        continue;
      }
      pull();
      const QelKnotVector& result = *curve->GetKnotVector();
      EXPECT_EQ(result.GetDegree(), c.degree) << label;
      ASSERT_EQ(result.GetNumberOfKnots(), c.arcs + 1) << label;
      for (int k = 0; k <= c.arcs; ++k) {
        EXPECT_NEAR(result.GetKnotValue(k + 1), knots[k], 1e-12) << label << " knot " << k;
      }
      const double after = RootMeanSquareGap(curve, points);
      EXPECT_LT(after, before) << label;
      // A cubic with spans of 1.25 at most follows the wave within 5 h^4 / 384 = 0.032; a line
      // of 12 arcs through 20 points, within h^2 / 8 = 0.2 of it.
      if (c.points >= 20) {
        EXPECT_LT(after, c.degree >= 2 ? 0.05 : 0.2) << label;
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
