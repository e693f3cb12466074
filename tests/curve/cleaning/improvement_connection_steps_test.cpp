/*
 * Runs the two connection steps of the curve cleaning, the one for inner joints and the one for
 * the closure of a closed chain, on chains with known small defects. Cubics builds such a chain,
 * Configure gives a step its thresholds and optional fixed data, and Gap and Angle measure a
 * joint. After Run, a test takes the result chain and the history from the step. Curves that must
 * not move are compared by pointer, so they have to be the very same objects in the output.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/clean3d_step.h"
#include "curve/cleaning/improvement/closing_step.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Half the G0 threshold of 0.01 set in Configure and a quarter of the deformation of 0.02, so
// closing the gap stays within what a step is allowed.
constexpr double kGap = 0.005;
constexpr double kKink = 0.3 * QelPI / 180;

// Rodrigues' rotation formula. The axis must have length 1, as its length is not divided out;
// radial(a) meets this because e1 and e2 are perpendicular unit vectors.
QelMathVector Rotate(const QelMathVector& v, const QelMathVector& axis, double angle) {
  return v * std::cos(angle) + axis.Cross(v) * std::sin(angle) +
         axis * (axis.Dot(v) * (1 - std::cos(angle)));
}

class ConnectionStepsTest : public GeometryTest {
 protected:
  /// Cubics of length near 10 along a circle in a tilted plane. Each curve but the first of an
  /// open chain starts 0.005 outwards from the end of the one before, its tangent turned by 0.3
  /// degree about the radius.
  QelChainRef Cubics(int count, bool closed) {
    // The radius follows from the angle so that every arc has length radius * step = 10. An open
    // chain gets 0.4 radian and radius 25; four closed curves get a quarter turn each and a radius
    // of about 6.37.
    const double step = closed ? 2 * QelPI / count : 0.4;
    const double radius = 10 / step;
    const QelMathPoint centre(4, -3, 2);
    const QelMathVector e1 = QelMathVector(1, 0.2, 0.1) / QelMathVector(1, 0.2, 0.1).Norm();
    QelMathVector e2 = QelMathVector(0, 0.3, 1) - e1 * QelMathVector(0, 0.3, 1).Dot(e1);
    e2 = e2 / e2.Norm();
    auto radial = [&](double a) { return e1 * std::cos(a) + e2 * std::sin(a); };
    auto tangent = [&](double a) { return e2 * std::cos(a) - e1 * std::sin(a); };
    // Handle length with which a cubic Bezier follows a circular arc closely. For the open chain
    // it is 25 * 4 / 3 * tan(0.1), about 3.34.
    const double leg = radius * 4 / 3 * std::tan(step / 4);
    std::vector<QelCurve*> curves;
    for (int k = 0; k < count; ++k) {
      const double a = k * step;
      const double b = a + step;
      QelMathPoint start = centre + radial(a) * radius;
      QelMathVector startTangent = tangent(a);
      // In a closed chain curve 0 gets the defect too, which puts one at the closure. Only starts
      // are moved; the ends stay on the circle, so each joint is open by kGap.
      if (k > 0 || closed) {
        start = start + radial(a) * kGap;
        // Turning about the radius keeps the tangent perpendicular to it, so the kink leans out of
        // the circle's plane and measures exactly kKink against the tangent the previous curve
        // ends with.
        startTangent = Rotate(startTangent, radial(a), kKink);
      }
      const QelMathPoint end = centre + radial(b) * radius;
      const std::vector<QelMathPoint> poles = {start, start + startTangent * leg,
                                               end - tangent(b) * leg, end};
      curves.push_back(factory->CreateNurbsCurve(QelKnotVector(3), false, poles));
    }
    QelChainRef chain =
        QelChainRef::Adopt(CreateCompositeCurve(static_cast<int>(curves.size()), curves.data()));
    chain->SetSoftwareConfiguration(config);
    chain->SetClosed(closed);
    return chain;
  }

  template <class Step>
  void Configure(Step& step, QelFixedData* fixed) {
    step.SetSoftwareConfiguration(config);
    step.SetFixedData(fixed);
    step.SetC1ToC2Management(0);
    step.SetG0Threshold(0.01);
    step.SetG1Threshold(1);
    step.SetStepDeformation(0.02);
  }

  // Joint c lies between curve c and the next, counted from 0. The modulo makes the last c of a
  // closed chain its closure: with 4 curves, c = 3 compares the end of curve 3 with the start of
  // curve 0.
  static double Gap(const QelFrFCompositeCurve* chain, int c) {
    const int next = (c + 1) % chain->GetNumberOfCurves();
    return chain->GetStartPoint(next).DistanceTo(chain->GetEndPoint(c));
  }
  static double Angle(const QelFrFCompositeCurve* chain, int c) {
    const int next = (c + 1) % chain->GetNumberOfCurves();
    return chain->GetEndTangent(c).GetAngleTo(chain->GetStartTangent(next));
  }
};

TEST_F(ConnectionStepsTest, TheCleaningClosesEveryInnerJoint) {
  const QelChainRef input = Cubics(3, false);
  // Without a real gap in the input, the checks below could pass with nothing cleaned.
  ASSERT_GT(Gap(input.Get(), 0), 0.004);
  QelCurvesImprovementClean3D step(factory, input.Get());
  Configure(step, nullptr);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->GetNumberOfCurves(), 3);
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(Gap(result.Get(), c), 1e-9) << c;
    EXPECT_LT(Angle(result.Get(), c), 1e-8) << c;
  }
  // A changed curve has its number, counted from 1, in the history; a kept one has 0, as the fixed
  // curve in the next test shows.
  EXPECT_EQ(step.GetHistory(), (std::vector<int>{1, 2, 3}));
  EXPECT_LE(step.GetMaxDeformationReached(), 0.02);
  QelListPtrQelMathPoint points;
  EXPECT_EQ(step.GetFirstPointList(points), 0);
  // The list holds raw pointers, and the points are the caller's to delete.
  for (QelMathPoint* point : points) delete point;
}

TEST_F(ConnectionStepsTest, AFixedCurveStaysAndItsNeighboursMeetIt) {
  const QelChainRef input = Cubics(3, false);
  QelFixedData fixed(factory, input.Get(), config);
  fixed.SetFixedCurves(input.Get(), QelListPtrQelCurve{input->GetCurve(1)},
                       std::vector<int>{1, 1, 1});
  QelCurvesImprovementClean3D step(factory, input.Get());
  Configure(step, &fixed);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->GetNumberOfCurves(), 3);
  // With curve 1 pinned, curve 0 has to move its end and curve 2 its start for both joints to
  // close.
  EXPECT_EQ(result->GetCurve(1), input->GetCurve(1));
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(Gap(result.Get(), c), 1e-9) << c;
    EXPECT_LT(Angle(result.Get(), c), 1e-8) << c;
  }
  EXPECT_EQ(step.GetHistory(), (std::vector<int>{1, 0, 3}));
}

TEST_F(ConnectionStepsTest, TheClosingStepCleansOnlyTheClosure) {
  const QelChainRef input = Cubics(4, true);
  {
    QelCurvesImprovementClose step(factory, input.Get());
    Configure(step, nullptr);
    ASSERT_EQ(step.Run(), 0);
    const QelChainRef result = QelChainRef::Adopt(step.GetResult());
    EXPECT_LT(Gap(result.Get(), 3), 1e-9);
    EXPECT_LT(Angle(result.Get(), 3), 1e-8);
    EXPECT_EQ(result->GetCurve(1), input->GetCurve(1));
    // The inner joint keeps its gap of 0.005; had it been cleaned as well, the gap would be near
    // 0.
    EXPECT_NEAR(Gap(result.Get(), 1), Gap(input.Get(), 1), 1e-12);
    EXPECT_EQ(step.GetHistory(), (std::vector<int>{1, 0, 0, 4}));
    EXPECT_LE(step.GetMaxDeformationReached(), 0.02);
  }
  {
    // The last curve fixed: only the first curve moves.
    QelFixedData fixed(factory, input.Get(), config);
    fixed.SetFixedCurves(input.Get(), QelListPtrQelCurve{input->GetCurve(3)},
                         std::vector<int>{1, 1, 1, 1});
    QelCurvesImprovementClose step(factory, input.Get());
    Configure(step, &fixed);
    ASSERT_EQ(step.Run(), 0);
    const QelChainRef result = QelChainRef::Adopt(step.GetResult());
    EXPECT_EQ(result->GetCurve(3), input->GetCurve(3));
    EXPECT_LT(Gap(result.Get(), 3), 1e-9);
    // Curve 3 has entry 0 although it borders the closure, so curve 0 took up the whole gap.
    EXPECT_EQ(step.GetHistory(), (std::vector<int>{1, 0, 0, 0}));
  }
  {
    // Points fixed on both sides of the closure: nothing is cleaned.
    QelFixedData fixed(factory, input.Get(), config);
    fixed.CountFixedPoints({input->GetCurveExtremityParam(3, QelFrFCompositeCurve::kEnd),
                            input->GetCurveExtremityParam(0, QelFrFCompositeCurve::kStart)});
    QelCurvesImprovementClose step(factory, input.Get());
    Configure(step, &fixed);
    ASSERT_EQ(step.Run(), 0);
    const QelChainRef result = QelChainRef::Adopt(step.GetResult());
    EXPECT_EQ(result->GetCurve(0), input->GetCurve(0));
    EXPECT_EQ(result->GetCurve(3), input->GetCurve(3));
    EXPECT_EQ(step.GetHistory(), (std::vector<int>{0, 0, 0, 0}));
  }
}

TEST_F(ConnectionStepsTest, AClosureFixedOnAReversedCurveStaysFixed) {
  // The last curve is stored backwards; its end in the chain is its low end.
  const QelChainRef forward = Cubics(4, true);
  const auto* last = dynamic_cast<const QelNurbsCurve*>(forward->GetCurve(3));
  ASSERT_TRUE(last);
  std::vector<QelMathPoint> poles;
  // Control points are numbered from 1. Read from 4 down to 1 they give the same shape run the
  // other way, which orientation -1 below turns back.
  for (int k = 4; k >= 1; --k) poles.push_back(last->GetOneControlPoint(k));
  QelCurve* curves[] = {forward->GetCurve(0), forward->GetCurve(1), forward->GetCurve(2),
                        factory->CreateNurbsCurve(QelKnotVector(3), false, poles)};
  const QelCrvLimits limits[] = {forward->GetCurveLimits(0), forward->GetCurveLimits(1),
                                 forward->GetCurveLimits(2), curves[3]->GetLimits()};
  const int orientations[] = {1, 1, 1, -1};
  const int sides[] = {1, 1, 1, 1};
  const QelChainRef input =
      QelChainRef::Adopt(CreateCompositeCurve(4, curves, limits, orientations, sides));
  input->SetSoftwareConfiguration(config);
  input->SetClosed(1);
  ASSERT_GT(Gap(input.Get(), 3), 0.004);

  QelFixedData fixed(factory, input.Get(), config);
  fixed.CountFixedPoints({input->GetCurveExtremityParam(3, QelFrFCompositeCurve::kEnd),
                          input->GetCurveExtremityParam(0, QelFrFCompositeCurve::kStart)});
  // In the chain this point is the end of curve 3, on the curve itself it is the low parameter. A
  // count that went by the parameter alone would land on the start instead.
  ASSERT_EQ(fixed.GetNbFixedEnd(3), 1);
  QelCurvesImprovementClose step(factory, input.Get());
  Configure(step, &fixed);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  EXPECT_EQ(result->GetCurve(3), input->GetCurve(3));
  EXPECT_EQ(result->GetCurve(0), input->GetCurve(0));
  EXPECT_EQ(step.GetHistory(), (std::vector<int>{0, 0, 0, 0}));

  // Free, the reversed closure is cleaned like any other.
  QelCurvesImprovementClose free(factory, input.Get());
  Configure(free, nullptr);
  ASSERT_EQ(free.Run(), 0);
  const QelChainRef cleaned = QelChainRef::Adopt(free.GetResult());
  EXPECT_LT(Gap(cleaned.Get(), 3), 1e-9);
  EXPECT_LT(Angle(cleaned.Get(), 3), 1e-8);
}

}  // namespace
}  // namespace galvorn
