/*
 * Drives the global smoothing step over a chain of three wobbling quintics and checks what it may
 * and may not change. Wave builds the chain, a QelFixedData tells the step what must stay, and the
 * step needs that data and a nonzero deformation before Run. The tests then read the result chain
 * and the history, in which 0 marks a curve left alone, and compare joints, distances and
 * curvature with the input. The last test pins the codes returned when the step declines to work.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/global_optimisation_step.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class GlobalOptimisationTest : public GeometryTest {
 protected:
  /// Three quintics of length near 12 along a gentle wave, G1 at their joints, whose inner poles
  /// wobble by 0.01. The middle one may be stored against the chain.
  QelChainRef Wave(bool reversedMiddle = false) {
    std::vector<QelCurve*> curves;
    auto point = [](double x) {
      return QelMathPoint(x, 3 * std::sin(x / 6), 0.5 * std::cos(x / 9));
    };
    // The exact derivative of point by x, for example 3 / 6 = 0.5 in y, so that neighbouring
    // quintics get the same direction at a shared vertex.
    auto tangent = [](double x) {
      return QelMathVector(1, 0.5 * std::cos(x / 6), -0.5 / 9 * std::sin(x / 9));
    };
    for (int k = 0; k < 3; ++k) {
      const double a = 12.0 * k;
      const double b = a + 12;
      // A quintic Bezier leaves its end with 5 (P1 - P0); the span is 12 in x, so the second pole
      // lies 12 / 5 = 2.4 along the tangent.
      const double leg = 12.0 / 5;
      std::vector<QelMathPoint> poles = {
          point(a),       point(a) + tangent(a) * leg, point(a + 4.8),
          point(b - 4.8), point(b) - tangent(b) * leg, point(b)};
      // Only poles 2 and 3 move, in opposite senses: the end points and end tangents depend on the
      // outer poles, so the joints stay G1.
      poles[2] = poles[2] + QelMathVector(0, 0.01, -0.01);
      poles[3] = poles[3] + QelMathVector(0, -0.01, 0.01);
      // Reversed poles draw the same curve from b back to a; the shape and the joints stay, and
      // the parameter runs the other way.
      if (reversedMiddle && k == 1) std::reverse(poles.begin(), poles.end());
      curves.push_back(
          factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 0.0, 1.0), false, poles));
    }
    QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(3, curves.data()));
    chain->SetSoftwareConfiguration(config);
    return chain;
  }

  double Distance(const QelCurve* from, const QelCrvLimits& limits, const QelCurve* to) {
    // One-way measure over 201 evenly spaced parameters, ends included: parts of `to` that lie far
    // from `from` do not show.
    double largest = 0;
    for (int s = 0; s <= 200; ++s) {
      const QelCrvParam t(s / 200.0, limits);
      std::unique_ptr<QelDistanceMinPtCrv> distance(
          QelCreateDistanceMin(factory, config, from->EvalPoint(t), to));
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  }
};

TEST_F(GlobalOptimisationTest, FreeCurvesAreSmoothedWithinTheBudgetAndStayJoined) {
  const QelChainRef input = Wave();
  QelFixedData fixed(factory, input.Get(), config);
  fixed.SetFixedCurves(input.Get(), QelListPtrQelCurve{input->GetCurve(2)},
                       std::vector<int>{1, 1, 1});
  QelCurvesImprovementGlobalOptimization step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  step.SetStepDeformation(0.02);
  step.SetFixedData(&fixed);
  step.SetLevelContToImprove(1);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  const std::vector<int> history = step.GetHistory();
  EXPECT_EQ(history[2], 0);
  EXPECT_EQ(result->GetCurve(2), input->GetCurve(2));
  for (int i = 0; i < 2; ++i) {
    // A free curve may be left as it was; the sum checked after the loop makes sure that at least
    // one of the two was replaced.
    if (history[i] == 0) continue;
    // A replaced curve is recorded under its own number counted from 1, so curve 0 gives 1 and
    // curve 1 gives 2.
    EXPECT_EQ(history[i], i + 1);
    EXPECT_NE(result->GetCurve(i), input->GetCurve(i));
    EXPECT_LE(Distance(input->GetCurve(i), input->GetCurveLimits(i), result->GetCurve(i)), 0.0201);
  }
  EXPECT_GT(history[0] + history[1], 0) << "nothing was smoothed";
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(result->GetStartPoint(c + 1).DistanceTo(result->GetEndPoint(c)), 1e-9) << c;
    EXPECT_LT(result->GetEndTangent(c).GetAngleTo(result->GetStartTangent(c + 1)), 1e-8) << c;
  }
  EXPECT_LE(step.GetMaxDeformationReached(), 0.0201);
}

/// The curvature vector (D1 x D2) x D1 / |D1|^4, which does not depend on the direction.
QelMathVector Curvature(const QelCurve* curve, const QelCrvParam& t) {
  const QelMathVector d1 = curve->EvalFirstDeriv(t);
  const QelMathVector d2 = curve->EvalSecondDeriv(t);
  const double speed2 = d1.SquareNorm();
  // Reversing the curve flips D1 and keeps D2, so the two sign changes cancel. On a circle of
  // radius 10 run at speed 2, |D2| = 0.4 and the length is 0.8 * 2 / 16 = 0.1. D1 must not be
  // zero.
  return d1.Cross(d2).Cross(d1) / (speed2 * speed2);
}

// A vertex fixed on both sides keeps its curvature on a curve that runs against the chain as on
// one that runs with it: the fixed counts follow the chain's direction.
TEST_F(GlobalOptimisationTest, AFixedVertexKeepsItsCurvatureOnAReversedCurve) {
  const QelChainRef input = Wave(true);
  ASSERT_EQ(input->GetOrientation(1), -1);
  // The same vertex is named once on each neighbour, which fixes it on both sides.
  QelCrvParam joint[] = {input->GetCurveExtremityParam(0, QelFrFCompositeCurve::kEnd),
                         input->GetCurveExtremityParam(1, QelFrFCompositeCurve::kStart)};
  QelFixedData fixed(factory, input.Get(), config);
  fixed.SetFixedPoints(input.Get(), QelListPtrQelCrvParam{&joint[0], &joint[1]},
                       std::vector<int>{1, 1, 1});
  ASSERT_GT(fixed.GetNbFixedStart(1), 0);
  QelCurvesImprovementGlobalOptimization step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  step.SetStepDeformation(0.02);
  step.SetFixedData(&fixed);
  step.SetLevelContToImprove(1);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  // Curve 1 records 2 when it is replaced; an untouched curve would pass the curvature check below
  // without proving a thing.
  ASSERT_EQ(step.GetHistory()[1], 2) << "the reversed curve was not smoothed";
  for (int c = 0; c < 2; ++c) {
    const int side = c == 0 ? QelFrFCompositeCurve::kEnd : QelFrFCompositeCurve::kStart;
    const QelMathVector before =
        Curvature(input->GetCurve(c), input->GetCurveExtremityParam(c, side));
    const QelMathVector after =
        Curvature(result->GetCurve(c), result->GetCurveExtremityParam(c, side));
    EXPECT_LT((after - before).Norm(), 1e-6 * before.Norm()) << c;
  }
  EXPECT_LT(result->GetStartPoint(1).DistanceTo(result->GetEndPoint(0)), 1e-9);
}

TEST_F(GlobalOptimisationTest, RefusesWhatItCannotSmooth) {
  const QelChainRef input = Wave();
  QelCurvesImprovementGlobalOptimization noFixed(factory, input.Get());
  // Without fixed data Run stops with 1; with it but a zero deformation it stops with -1.
  EXPECT_EQ(noFixed.Run(), 1);
  QelFixedData fixed(factory, input.Get(), config);
  QelCurvesImprovementGlobalOptimization noBudget(factory, input.Get());
  noBudget.SetFixedData(&fixed);
  noBudget.SetStepDeformation(0);
  EXPECT_EQ(noBudget.Run(), -1);
  QelChainRef result = QelChainRef::Adopt(noFixed.GetResult());
  QelChainRef other = QelChainRef::Adopt(noBudget.GetResult());

  // A line is left as it is.
  QelCurvesImprovementGlobalOptimization step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  double reached = 0;
  QelCurve* smoothed = nullptr;
  QelCrvLimits limits;
  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 1, 0));
  // The 1 says that nothing was made, and `smoothed` stays null.
  EXPECT_EQ(step.SmoothOneCurve(line, line->GetLimits(), 3, 2, 2, 0.01, reached, smoothed, limits),
            1);
  EXPECT_EQ(smoothed, nullptr);
  QelChainRef third = QelChainRef::Adopt(step.GetResult());
}

}  // namespace
}  // namespace galvorn
