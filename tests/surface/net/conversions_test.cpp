/*
 * Tests turning a chain of curves, each with limits and an orientation, into one NURBS form or
 * into a chain of NURBS curves. The fixture supplies a bent cubic q and straight cubics that lead
 * into and out of it, so expected points and tangents follow directly from the inputs. The
 * single-form tests compare at known parameters, while the chain test compares at equal arc
 * length, because its parameters may differ from those of the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

class ConversionsTest : public GeometryTest {
 protected:
  /// The cubic Bezier of these poles on [0, 1].
  QelNurbsCurve* Cubic(std::initializer_list<QelMathPoint> poles) {
    const std::vector<QelMathPoint> points(poles);
    return factory->CreateNurbsCurve(test::Knots(3, {0, 1}, {4, 4}), false, points);
  }
  /// A cubic segment of uniform speed on [0, 1].
  QelNurbsCurve* Line(const QelMathPoint& from, const QelMathPoint& to) {
    // Poles at thirds make the derivative constant and equal to to - from, so the point at t is
    // from + t(to - from) and the second derivative is zero.
    const QelMathVector step = (to - from) / 3.0;
    return Cubic({from, from + step, from + 2 * step, to});
  }

  // Built during member initialisation, so the base class must have the factory ready by the end
  // of its constructor; creating it in SetUp would be too late.
  QelNurbsCurve* const q = Cubic({{0, 0, 0}, {3, 5, 1}, {7, -2, 2}, {10, 4, 0}});
  const QelMathPoint a{-5, -3, 0};
  const QelMathPoint b{14, 12, 3};
};

TEST_F(ConversionsTest, AReversedPartOfACurveIsCutBeforeItIsTurned) {
  QelCurve* curves[3] = {Line(a, q->EvalPoint(QelCrvParam(0.9))), q,
                         Line(q->EvalPoint(QelCrvParam(0.2)), b)};
  // q is used on [0.2, 0.9] and run backwards, so its piece goes from Q(0.9) to Q(0.2). Turning
  // first and then cutting with the same limits would give Q(0.8) to Q(0.1) and miss both
  // neighbours.
  const QelCrvLimits limits[3] = {{0, 1}, {0.2, 0.9}, {0, 1}};
  const int orientations[3] = {1, -1, 1};
  QelChainRef chain =
      QelChainRef::Adopt(CreateCompositeCurve(3, curves, limits, orientations, nullptr));
  std::unique_ptr<QelFrFNurbsMultiForm> result(
      QelFrFConvertCCVToNurbsMultiForm(factory, config, chain.Get()).GetResult());
  ASSERT_NE(result, nullptr);
  // Spans keep their lengths: the middle piece runs on [1, 1.7] from Q(0.9) to Q(0.2).
  for (int k = 0; k < 50; ++k) {
    const double u = 0.7 * k / 49.0;
    EXPECT_LT(result->EvalPoint(1 + u).DistanceTo(q->EvalPoint(QelCrvParam(0.9 - u))), 1e-9) << u;
  }
  EXPECT_LT(result->EvalPoint(0.4).DistanceTo(a + 0.4 * (q->EvalPoint(QelCrvParam(0.9)) - a)),
            1e-9);
  EXPECT_LT(result->EvalPoint(2.7).DistanceTo(b), 1e-9);
}

TEST_F(ConversionsTest, AGapIsClosedKeepingTheFarEnds) {
  // Shifts the start of the last line by 0.01 in y, which leaves a gap after q, while its far end
  // stays at b.
  const QelMathPoint start = q->EvalPoint(QelCrvParam(0.2)) + QelMathVector(0, 0.01, 0);
  QelNurbsCurve* last = Line(start, b);
  QelCurve* curves[3] = {Line(a, q->EvalPoint(QelCrvParam(0.9))), q, last};
  const QelCrvLimits limits[3] = {{0, 1}, {0.2, 0.9}, {0, 1}};
  const int orientations[3] = {1, -1, 1};
  QelChainRef chain =
      QelChainRef::Adopt(CreateCompositeCurve(3, curves, limits, orientations, nullptr));
  std::unique_ptr<QelFrFNurbsMultiForm> result(
      QelFrFConvertCCVToNurbsMultiForm(factory, config, chain.Get()).GetResult());
  ASSERT_NE(result, nullptr);
  // Read from the result instead of assuming 1 + 0.7 + 1 = 2.7, because closing the gap may move
  // the junction knot.
  const double end = result->GetKnotVector()->GetLastKnot();
  EXPECT_LT(result->EvalPoint(end).DistanceTo(b), 1e-9);
  const QelMathVector tangent = test::DerivativeAt(*result, end, 1);
  const QelMathVector curvature = test::DerivativeAt(*result, end, 2);
  // The expected tangent is that of the last line itself, measured from the shifted start, so the
  // gap has to be absorbed away from this end.
  EXPECT_LT((tangent - (b - start)).Norm(), 1e-9);
  EXPECT_LT(curvature.Norm(), 1e-9);
  // The start of the chain keeps its point and its tangent too.
  EXPECT_LT(result->EvalPoint(0).DistanceTo(a), 1e-9);
  EXPECT_LT((test::DerivativeAt(*result, 0, 1) - (q->EvalPoint(QelCrvParam(0.9)) - a)).Norm(),
            1e-9);
  // Continuous at the joint, wherever the junction knot lies.
  const QelKnotVector& knots = *result->GetKnotVector();
  for (int arc = 1; arc < knots.GetNumberOfArcs(); ++arc) {
    QelMathPoint left;
    QelMathPoint right;
    double low = 0.0;
    double high = 0.0;
    knots.GetInternalExtremities(arc, low, high);
    // Evaluating by arc number gives each side of the joint its own polynomial: the left arc at
    // its local end, the right one at local 0. A single evaluation at the knot could not show a
    // jump.
    result->Eval(arc, high, QelCrvEvalCommand::EvalPoint, &left);
    result->Eval(arc + 1, 0.0, QelCrvEvalCommand::EvalPoint, &right);
    EXPECT_LT(left.DistanceTo(right), 1e-9) << arc;
  }
}

TEST_F(ConversionsTest, OneCurveComesBackAsItIs) {
  QelCurve* curve = q;
  QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
  std::unique_ptr<QelFrFNurbsMultiForm> result(
      QelFrFConvertCCVToNurbsMultiForm(factory, config, chain.Get()).GetResult());
  ASSERT_NE(result, nullptr);
  for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
    EXPECT_LT(result->EvalPoint(t).DistanceTo(q->EvalPoint(QelCrvParam(t))), 1e-12);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

class NurbsChainTest : public ConversionsTest {};

TEST_F(NurbsChainTest, EveryCurveRunsForwardOnItsPartOfTheChain) {
  // A quadratic of two arcs used backwards on part of its range, then a quarter circle.
  const std::vector<QelMathPoint> poles = {{0, 0, 0}, {4, 3, 0}, {8, -1, 1}, {12, 0, 0}};
  QelNurbsCurve* quadratic =
      factory->CreateNurbsCurve(test::Knots(2, {1, 1.6, 3}, {3, 1, 3}), false, poles);
  const QelMathPoint start = quadratic->EvalPoint(QelCrvParam(1.2));
  // The centre lies 5 below start and the first axis points up in y, so with radius 5 the circle's
  // point at angle 0 is start itself, where the reversed quadratic ends.
  const QelMathPlane plane(start + QelMathVector(0, -5, 0), QelMathVector(0, 1, 0),
                           QelMathVector(-1, 0, 0));
  QelCurve* arc = factory->CreateCircle(5, plane, 0, QelPIBY2);
  QelCurve* curves[2] = {quadratic, arc};
  const QelCrvLimits limits[2] = {{1.2, 2.7}, arc->GetLimits()};
  const int orientations[2] = {-1, 1};
  QelChainRef chain =
      QelChainRef::Adopt(CreateCompositeCurve(2, curves, limits, orientations, nullptr));
  const QelCrvLimits ownBefore = quadratic->GetLimits();

  const QelFrFConvertCCVToNurbsCCV conversion(factory, config, chain.Get(), 3);
  QelChainRef result = QelChainRef::Adopt(conversion.GetResult());
  ASSERT_EQ(result->GetNumberOfCurves(), 2);
  EXPECT_EQ(conversion.Is2D(), 0);
  for (int i = 0; i < 2; ++i) {
    // The reversal has to be in the curve itself, not carried along as an orientation of -1.
    EXPECT_EQ(result->GetOrientation(i), 1);
    EXPECT_NE(dynamic_cast<QelNurbsCurve*>(result->GetCurve(i)), nullptr);
  }
  // The quadratic has two arcs on its part, so it becomes a cubic.
  EXPECT_EQ(result->GetCurve(0)->GetKnotVector()->GetDegree(), 3);
  EXPECT_EQ(quadratic->GetLimits().GetLow().GetParam(), ownBefore.GetLow().GetParam());
  EXPECT_EQ(quadratic->GetLimits().GetHigh().GetParam(), ownBefore.GetHigh().GetParam());
  const double length = chain->GetLength();
  EXPECT_NEAR(result->GetLength(), length, 1e-3);
  for (int k = 0; k <= 20; ++k) {
    QelFrFCCvParam onInput;
    QelFrFCCvParam onResult;
    ASSERT_EQ(chain->GetParamFromLength(length * k / 20.0, onInput), 0);
    // The result may be up to 1e-3 shorter than the input, so the last sample is clamped to the
    // result's own length instead of asking for a point past its end.
    ASSERT_EQ(
        result->GetParamFromLength(std::min(length * k / 20.0, result->GetLength()), onResult), 0);
    EXPECT_LT(chain->EvalPoint(onInput).DistanceTo(result->EvalPoint(onResult)), 2e-3) << k;
  }
}

}  // namespace
}  // namespace galvorn
