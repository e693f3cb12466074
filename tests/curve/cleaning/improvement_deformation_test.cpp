/*
 * Checks how far a cleaned chain is reported to lie from its input, by comparing the improvement
 * operator's deformation measures with a brute-force one. Chain builds three cubics with a chosen
 * sideways gap, Operator wraps them with fixed tolerances, and DenseDeviation supplies the
 * reference value. Run has to succeed before a measure is taken, since the measures need its
 * result. Further tests cover snapping to the allowed deformation, a chain with nothing to clean
 * and a measure whose distance search fails.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/breakable_segment.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class ImprovementDeformationTest : public GeometryTest {
 protected:
  static QelMathPoint Base(double x) {
    return QelMathPoint(x, 2 * std::sin(x / 8), 0.3 * std::cos(x / 11));
  }
  // Exact derivative of Base in x, for instance 2 / 8 = 0.25 for the y part, so that neighbouring
  // cubics share a tangent direction at their joint.
  static QelMathVector BaseTangent(double x) {
    return QelMathVector(1, 0.25 * std::cos(x / 8), -0.3 / 11 * std::sin(x / 11));
  }

  /// Three cubics along the base; the starts of the last two are moved sideways by `gap`.
  QelListPtrQelCurve Chain(double gap) {
    QelListPtrQelCurve curves;
    for (int i = 0; i < 3; ++i) {
      const double a = 10.0 * i, b = a + 10;
      QelMathPoint p0 = Base(a);
      // A third of the derivative times the span of 10 turns an end tangent into a Bezier handle.
      const QelMathVector t0 = BaseTangent(a) * (10.0 / 3);
      const QelMathVector t3 = BaseTangent(b) * (10.0 / 3);
      if (i > 0) {
        QelMathVector side = t0.Cross(QelMathVector(0, 0, 1));
        side.Normalize();
        // The side vector is perpendicular to the tangent and has length 1, so `gap` is the exact
        // distance to the end of the curve before. The second pole, p0 + t0, moves along with p0,
        // which leaves the joint with a gap but no kink.
        p0 = p0 + side * gap;
      }
      const std::vector<QelMathPoint> poles = {p0, p0 + t0, Base(b) - t3, Base(b)};
      curves.Append(
          factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles));
    }
    return curves;
  }

  std::unique_ptr<QelCurvesImprovementCx2> Operator(const QelListPtrQelCurve& curves,
                                                    QelSoftwareConfiguration* configuration) {
    auto op = std::make_unique<QelCurvesImprovementCx2>(configuration, factory, &curves, nullptr,
                                                        nullptr);
    op->SetG0Threshold(0.01);
    op->SetG1Threshold(1);
    op->SetMaxDeformation(0.02);
    op->SetGlobalOptimization(0);
    return op;
  }

  /// The largest distance from dense samples of the input to the result.
  double DenseDeviation(const QelFrFCompositeCurve& input, const QelFrFCompositeCurve& result) {
    // One way only, from the input to the result: each of the 401 samples per curve takes its
    // nearest distance over all result curves, and the largest of those is the answer.
    double largest = 0;
    for (int i = 0; i < input.GetNumberOfCurves(); ++i) {
      const QelCrvLimits limits = input.GetCurveLimits(i);
      for (int s = 0; s <= 400; ++s) {
        const QelMathPoint p = input.GetCurve(i)->EvalPoint(QelCrvParam(s / 400.0, limits));
        double nearest = 1e30;
        for (int j = 0; j < result.GetNumberOfCurves(); ++j) {
          std::unique_ptr<QelDistanceMinPtCrv> distance(
              QelCreateDistanceMin(factory, config, p, result.GetCurve(j)));
          // Keeps the search to the part of the curve the chain uses; a nearer point beyond it
          // could hide a deviation.
          distance->SetLimits(result.GetCurveLimits(j));
          distance->Run();
          nearest = std::min(nearest, distance->GetDistance());
        }
        largest = std::max(largest, nearest);
      }
    }
    return largest;
  }
};

TEST_F(ImprovementDeformationTest, EveryMeasureFindsTheDenseDeviationAndItsPoints) {
  const QelListPtrQelCurve curves = Chain(0.005);
  struct Case {
    short level;
    bool exhaustive;
  };
  const short newest = GetKqfVyrLevel();
  // One below the level named for the new computation, so that this case runs the former one.
  const short former = QelVyrVersionLevel_CleanCurve_NewComputeDeformation - 1;
  for (const Case& c : {Case{newest, false}, Case{former, false}, Case{newest, true}}) {
    auto op = Operator(curves, GetVyrSoftwareConfiguration(c.level));
    ASSERT_EQ(op->Run(), 0) << c.level;
    std::unique_ptr<QelMathSetOfPoints> points;
    const double measured =
        c.exhaustive ? op->ComputeDeformation_old(points) : op->ComputeDeformation(points);
    const double truth = DenseDeviation(*op->GetInputCCV(), *op->GetResultCCV());
    // With almost no deviation the bounds below would say little, so the cleaning must really have
    // moved something.
    ASSERT_GT(truth, 1e-4);
    // Each measure samples the input more coarsely than the truth does.
    EXPECT_LE(measured, truth * (1 + 1e-6)) << c.level << " " << c.exhaustive;
    EXPECT_GE(measured, 0.9 * truth) << c.level << " " << c.exhaustive;
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->GetNumberOfElements(), 2);
    // The two points back up the answer: they lie as far apart as the measure says.
    EXPECT_NEAR((points->GetPoint(0) - points->GetPoint(1)).Norm(), measured, 1e-9);
    // Measured again on the operator's cached distances, the answer is the same.
    std::unique_ptr<QelMathSetOfPoints> again;
    EXPECT_EQ(c.exhaustive ? op->ComputeDeformation_old(again) : op->ComputeDeformation(again),
              measured);
  }
}

TEST_F(ImprovementDeformationTest, AMaximumJustAboveTheAllowedDeformationIsAnsweredAsIt) {
  const QelListPtrQelCurve curves = Chain(0.005);
  auto op = Operator(curves, config);
  ASSERT_EQ(op->Run(), 0);
  std::unique_ptr<QelMathSetOfPoints> points;
  const double measured = op->ComputeDeformation(points);
  const double resolution = factory->GetResolution(0);
  struct Case {
    double excess;
    bool snapped;
  };
  // The tolerance for snapping lies between the two excesses. Were the resolution 0.001, an excess
  // of 5e-10 would be answered as the allowed value itself, and one of 2e-9 as measured.
  for (const Case& c : {Case{resolution / 2000000, true}, Case{2 * resolution / 1000000, false}}) {
    const double allowed = measured - c.excess;
    // Set after Run, so the curves stay as they are and only the answer of the measure can change.
    op->SetMaxDeformation(allowed);
    EXPECT_EQ(op->ComputeDeformation(points), c.snapped ? allowed : measured) << c.excess;
  }
}

TEST_F(ImprovementDeformationTest, AnUntouchedChainMeasuresZeroAtItsFirstVertex) {
  const QelListPtrQelCurve curves = Chain(0.0);
  auto op = Operator(curves, config);
  ASSERT_EQ(op->Run(), 0);
  // No curve was changed, so the 0 expected below is exact and not a small remainder.
  ASSERT_TRUE(std::all_of(op->GetCurveHistory().begin(), op->GetCurveHistory().end(),
                          [](int entry) { return entry == 0; }));
  std::unique_ptr<QelMathSetOfPoints> points;
  EXPECT_EQ(op->ComputeDeformation(points), 0.0);
  ASSERT_NE(points, nullptr);
  ASSERT_EQ(points->GetNumberOfElements(), 2);
  EXPECT_EQ(points->GetPoint(0), op->GetInputCCV()->GetStartPoint(0));
  EXPECT_EQ(points->GetPoint(1), op->GetResultCCV()->GetStartPoint(0));
}

TEST_F(ImprovementDeformationTest, AnExhaustiveMeasureThatFailsAtItsFirstPointAnswersNone) {
  // A cubic that turns back onto the segment and leaves tangentially along it: nothing to clean,
  // so the first point measured is the cubic's start, beside the middle of the segment.
  bool broken = false;
  const std::vector<QelMathPoint> poles = {QelMathPoint(5, 1, 0), QelMathPoint(-2, 1, 0),
                                           QelMathPoint(-3, 0, 0), QelMathPoint(0, 0, 0)};
  // The segment has to follow later changes of `broken`, which is false while the operator runs
  // and is switched on only for the measure.
  QelCurve* const segment = factory->CreateForeignCurve(
      new sample_curves::BreakableSegment(broken, 0, sample_curves::BreakMode::DerivativesInside));
  const QelListPtrQelCurve curves{
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles), segment};
  auto op = Operator(curves, config);
  ASSERT_EQ(op->Run(), 0);
  // Unless the result holds this very segment, switching the flag would not reach the search on
  // the result.
  ASSERT_EQ(op->GetResultCCV()->GetCurve(1), segment);
  // Its search on the segment fails: nothing is measured, and the answer says so rather than a
  // deformation of 0, which the callers would take as within tolerance.
  broken = true;
  std::unique_ptr<QelMathSetOfPoints> points;
  EXPECT_LT(op->ComputeDeformation_old(points), 0);
  broken = false;
  // The same operator recovers once the search works again, so the failure was not kept as an
  // answer.
  EXPECT_NEAR(op->ComputeDeformation_old(points), 0, 1e-9);
}

}  // namespace
}  // namespace galvorn
