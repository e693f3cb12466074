/*
 * Checks the curve utilities and QelCurveQualityAnalysis against values worked out by hand or by
 * dense sampling. A cubic with a double inner knot serves the tests on smoothness, one-sided
 * evaluation, limits and snapping; arcs, a wave and ready-made chains serve those on curvature
 * bounds, inversions and degenerate curves. An analysis is created, then run, and its getters
 * write into variables of the test. Return codes differ in sense: 0 is success for EvalCurveOnSide
 * but means no move for SnapNode.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/chains.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

namespace utilities = QelCurvesImprovementUtilities;

using CurveChecksTest = GeometryTest;

/// A cubic on [0, 2] with a double knot at 1, where its curvature jumps.
QelNurbsCurve* KinkedCubic(const QelGeoFactory* factory) {
  const double values[3] = {0, 1, 2};
  // The multiplicities add up to 10, which is six poles plus degree 3 plus 1; knots and poles have
  // to be changed together.
  const int multiplicities[3] = {4, 2, 4};
  const QelKnotVector knots(3, 0, 3, values, multiplicities);
  // At the knot both arcs have the first derivative (1.5, 0, 0), but the second goes from (-9, 0,
  // 0) to (9, -6, 0). The left one lies along the tangent, so the curvature jumps from 0 to 6 /
  // 2.25 = 2.67.
  const std::vector<QelMathPoint> poles = {{0, 0, 1}, {1, 2, 1}, {3, 2, 1},
                                           {4, 2, 1}, {6, 1, 1}, {7, 5, 1}};
  return factory->CreateNurbsCurve(knots, false, poles);
}

TEST_F(CurveChecksTest, ACurvatureJumpAtADoubleKnotIsFoundAndEachSideEvaluated) {
  QelNurbsCurve* cubic = KinkedCubic(factory);
  const QelChainRef chain = sample_chains::Of({cubic}, config);
  QelRawCollint curves;
  QelRawColldouble params;
  EXPECT_EQ(chain->FindInnerDiscontinuities(1, 2, &curves, &params), 1);
  ASSERT_EQ(params.Size(), 1);
  EXPECT_DOUBLE_EQ(params[1], 1);
  EXPECT_FALSE(utilities::IsCurveSmoothAtNodes(config, factory, cubic, cubic->GetLimits()));

  // On each arc the second derivative of a cubic is linear: two samples give its end exactly.
  const double h = 1e-3;
  // Sampling beside the knot avoids relying on which arc a plain evaluation at 1 would take.
  auto second = [&](double t) { return cubic->EvalSecondDeriv(cubic->CreateParam(t)); };
  const QelMathVector left = second(1 - h) * 2 - second(1 - 2 * h);
  const QelMathVector right = second(1 + h) * 2 - second(1 + 2 * h);
  ASSERT_GT((left - right).Norm(), 1);
  for (const auto& [side, expected] : {std::pair{-1, left}, std::pair{1, right}}) {
    QelCrvEvalLocal local;
    EXPECT_EQ(utilities::EvalCurveOnSide(config, cubic, cubic->CreateParam(1.0),
                                         QelCrvEvalCommand::EvalUpToSecondDerivative, local, side),
              0);
    EXPECT_LT((local.GetSecondDeriv() - expected).Norm(), 1e-9) << side;
  }
}

TEST_F(CurveChecksTest, ASmoothCubicPassesAndShortArcsAreSeen) {
  QelNurbsCurve* cubic = KinkedCubic(factory);
  // The double knot is the end of this range and not inside it, so its jump does not count here;
  // over its whole range the same cubic is not smooth.
  const QelCrvLimits firstArc(0.0, 1.0, cubic->GetParamReference());
  EXPECT_TRUE(utilities::IsCurveSmoothAtNodes(config, factory, cubic, firstArc));
  EXPECT_TRUE(utilities::IsCurveWithoutSmallArcs(config, factory, cubic, cubic->GetLimits()));
  EXPECT_EQ(utilities::IsSameLimitsAsCurve(config, factory, cubic, cubic->GetLimits()), 1);
  EXPECT_EQ(utilities::IsSameLimitsAsCurve(config, factory, cubic, firstArc), 0);
}

TEST_F(CurveChecksTest, SnappingMovesOntoNearKnotsAndAwayFromTheEnds) {
  QelNurbsCurve* cubic = KinkedCubic(factory);
  const int level = GetKqfVyrLevel();
  // The calls below share t, each starting from the value that the one before left. The answer is
  // 1 when t was moved and 0 when it was kept.
  double t = 1 + 1e-5;
  EXPECT_EQ(utilities::SnapNode(factory, level, cubic, t, utilities::kLeaveEnds), 1);
  EXPECT_EQ(t, 1);
  t = 1e-6;
  EXPECT_EQ(utilities::SnapNode(factory, level, cubic, t, utilities::kLeaveEnds), 0);
  EXPECT_EQ(utilities::SnapNode(factory, level, cubic, t, utilities::kSnapToEnds), 1);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(utilities::SnapNode(factory, level, cubic, t, utilities::kAvoidEnds), 1);
  // The speed turns a length into a parameter step. Here it is the norm of (3, 6, 0), about 6.71,
  // and t ends at the step that covers twice the length resolution.
  const double speed = cubic->EvalFirstDeriv(cubic->CreateParam(0.0)).Norm();
  EXPECT_NEAR(t, 2 * factory->GetResolution(0) / speed, 1e-12);
}

TEST_F(CurveChecksTest, CompensatedSumsKeepTinyTerms) {
  // Each 1e-16 is less than half the spacing of doubles just above 1, so adding them to 1 one by
  // one would leave it at 1. Together the ten thousand make 1e-12.
  std::vector<double> terms(10001, 1e-16);
  terms[0] = 1;
  EXPECT_NEAR(utilities::CompensatedSum(terms.data(), 10001), 1 + 1e-12, 1e-15);
  EXPECT_EQ(utilities::CompensatedSum(terms.data(), 1), 1);
  QelMathVector curvature(9, 9, 9);
  // A null first derivative gives no tangent, so the answer is 1 and the output keeps its former
  // value.
  EXPECT_EQ(utilities::GetCurvatureVector({}, {1, 0, 0}, curvature), 1);
  EXPECT_EQ(curvature, QelMathVector(9, 9, 9));
  // A circle of radius 4 at unit speed: 1/4 towards the centre.
  ASSERT_EQ(utilities::GetCurvatureVector({0, 1, 0}, {-0.25, 0, 0}, curvature), 0);
  EXPECT_LT((curvature - QelMathVector(-0.25, 0, 0)).Norm(), 1e-15);
}

TEST_F(CurveChecksTest, DegenerateCurvesAreThoseWhoseEndsMeet) {
  QelCurve* loop =
      factory->CreateCircle(3, QelMathPlane(QelMathPoint(1, 2, 3), QelMathI, QelMathK));
  const QelChainRef bend = sample_chains::Bend(factory, config);
  const QelChainRef closed = sample_chains::Of({loop}, config);
  double length = 0;
  EXPECT_FALSE(utilities::IsCurveDegenerated(bend.Get(), 1, 1e-3, length));
  // For this curve, found not degenerate, the length comes back as -1 in place of the 0 set above.
  EXPECT_EQ(length, -1);
  // Along the curve a full circle is not one position, whatever its ends.
  EXPECT_FALSE(utilities::IsCurveDegenerated(closed.Get(), 0, 1e-3, length));
}

/// The largest curvature of the curve between two parameter values, by dense sampling.
double LargestCurvature(const QelCurve& curve, double low, double high) {
  double largest = 0;
  for (int k = 0; k <= 4000; ++k) {
    QelEvalBuffer<QelCrvDerivatives> buffer;
    curve.EvalDerivatives(curve.CreateParam(low + (high - low) * k / 4000), 2, buffer.values);
    const QelMathVector& first = buffer.values[1];
    const double speed = first.Norm();
    // Curvature is the norm of d1 x d2 over the cubed speed. The samples include both ends but can
    // fall slightly beside the peak, hence the relative tolerance where the result is compared.
    largest = std::max(largest, first.Cross(buffer.values[2]).Norm() / (speed * speed * speed));
  }
  return largest;
}

TEST_F(CurveChecksTest, QualityCountsOnlyWhatTheChainKeepsOfACurve) {
  QelCurve* wave = MakeWave(factory, 9);
  const QelCrvLimits kept(0.55, 0.7, wave->GetParamReference());
  const double keptMost = LargestCurvature(*wave, 0.55, 0.7);
  // Without this margin the test could pass even if the analysis measured the whole wave.
  ASSERT_GT(LargestCurvature(*wave, 0, 1), 1.5 * keptMost);  // the rest bends more

  const std::unique_ptr<QelCurveQualityAnalysis> analysis(
      QelCreateCurveQualityAnalysis(config, factory, wave, kept));
  ASSERT_EQ(analysis->Run(), 0);
  double least = 0, most = 0;
  analysis->GetCurvatureBounds(least, most);
  EXPECT_NEAR(most, keptMost, 1e-3 * keptMost);
  EXPECT_GE(least, 0.0);
  EXPECT_LE(least, most);
}

TEST_F(CurveChecksTest, QualityOfTheBend) {
  const QelChainRef bend = sample_chains::Bend(factory, config);
  const std::unique_ptr<QelCurveQualityAnalysis> analysis(
      QelCreateCurveQualityAnalysis(config, factory, bend.Get()));
  ASSERT_EQ(analysis->Run(), 0);
  double length = 0, least = 0, most = 0;
  int curves = 0, inversions = -1;
  analysis->GetTotalLength(length);
  analysis->GetNbCurves(curves);
  analysis->GetCurvatureBounds(least, most);
  // The count starts at -1, so the 0 expected below must have been written by the getter.
  analysis->GetNbCurvatureInversions(inversions);
  EXPECT_NEAR(length, sample_chains::kBendLength, 1e-6);
  EXPECT_EQ(curves, 3);
  EXPECT_NEAR(least, 0, 1e-6);
  EXPECT_NEAR(most, 0.2, 1e-6);
  EXPECT_EQ(inversions, 0);
  EXPECT_EQ(analysis->SetSmallArcLength(-1), 1);
}

TEST_F(CurveChecksTest, AnSCurveInvertsItsCurvatureOnce) {
  // The second arc turns by 2 radians from the joint at the origin. Stored against the chain, it
  // is still sampled from the joint on: its far end bends the other way from the first arc's end.
  const QelMathPlane first(QelMathPoint(0, 5, 0), QelMathJ * -1, QelMathI);
  const QelMathPlane second(QelMathPoint(0, -4, 0), QelMathJ, QelMathI);
  // Negating the second axis reverses the circle, so angles -2 to 0 trace the same arc as 0 to 2
  // but end at the joint instead of starting there.
  const QelMathPlane secondBackward(QelMathPoint(0, -4, 0), QelMathJ, QelMathI * -1);
  for (const bool backward : {false, true}) {
    QelCurve* up = factory->CreateCircle(5, first, -1.0, 0.0);
    QelCurve* down = backward ? factory->CreateCircle(4, secondBackward, -2.0, 0.0)
                              : factory->CreateCircle(4, second, 0.0, 2.0);
    // At the joint the vectors towards the two centres are +J and -J. At the far end of the second
    // arc its vector has a part of -cos 2 = 0.42 along +J, so comparing at that end would hide the
    // reversal.
    const QelChainRef chain = sample_chains::Of({up, down}, config);
    ASSERT_EQ(chain->GetOrientation(1), backward ? -1 : 1);
    const std::unique_ptr<QelCurveQualityAnalysis> analysis(
        QelCreateCurveQualityAnalysis(config, factory, chain.Get()));
    ASSERT_EQ(analysis->Run(), 0);
    int inversions = 0;
    analysis->GetNbCurvatureInversions(inversions);
    EXPECT_EQ(inversions, 1) << backward;
  }
}

TEST_F(CurveChecksTest, QualityOfListsThatDoNotDescribeAChainAnswersOne) {
  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 2, 0));
  const QelListPtrQelCurve curves{line, line};
  QelCrvLimits limits = line->GetLimits();
  const QelListPtrQelCrvLimits withNull{&limits, nullptr};
  const QelListPtrQelCrvLimits tooShort{&limits};
  for (const QelListPtrQelCrvLimits* given : {&withNull, &tooShort}) {
    // Neither a null entry nor a list shorter than the curves stops the creation; both come out as
    // code 1 from Run.
    const std::unique_ptr<QelCurveQualityAnalysis> analysis(
        QelCreateCurveQualityAnalysis(config, factory, &curves, given, nullptr));
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->Run(), 1);
  }
}

}  // namespace
}  // namespace galvorn
