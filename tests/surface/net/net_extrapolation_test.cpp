/*
 * Builds small curves with known derivatives, wraps them in chains, extends one end through
 * QelFrFNetExtrapolation and compares what comes back with values worked out by hand. The geometry
 * is made in the fixture's factory, and both input chain and result are released with Remove when
 * a test is done with them. Results are read back in two ways: as points of the chain, for
 * position and limits, and through a multiform, for knots and one-sided derivatives at the
 * junction. The last test covers the inputs that are refused, each with its error code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/net_extrapolation.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class NetExtrapolationTest : public GeometryTest {
 protected:
  /// x = 10 t on [0, 3], a cubic with simple knots 1 and 2 and poles at the Greville abscissae.
  QelNurbsCurve* Segment30() {
    // The multiplicities sum to 10, which for degree 3 leaves 10 - 3 - 1 = 6 poles. Each Greville
    // abscissa is the mean of three consecutive knots, for example (0 + 0 + 1) / 3 = 1/3 and (0 +
    // 1 + 2) / 3 = 1; poles placed there reproduce a linear function exactly, so the speed is 10
    // everywhere.
    const double values[] = {0, 1, 2, 3};
    const int multiplicities[] = {4, 1, 1, 4};
    const QelKnotVector knots(3, 0, 4, values, multiplicities);
    QelMathSetOfPoints poles(6);
    const double greville[] = {0, 1.0 / 3, 1, 2, 8.0 / 3, 3};
    for (int i = 0; i < 6; ++i) poles[i] = QelMathPoint(10 * greville[i], 0, 0);
    return factory->CreateNurbsCurve(knots, false, poles);
  }

  // A single arc on [0, 1] whose degree is one less than the number of points; full multiplicity
  // at both knots makes it start and end on the outer poles. Passing weights makes the curve
  // rational, and the array must then hold one weight per point.
  QelNurbsCurve* Bezier(const std::vector<QelMathPoint>& points, const double* weights = nullptr) {
    const int degree = static_cast<int>(points.size()) - 1;
    const double values[] = {0, 1};
    const int multiplicities[] = {degree + 1, degree + 1};
    const QelKnotVector knots(degree, 0, 2, values, multiplicities);
    QelMathSetOfPoints poles(degree + 1);
    for (int i = 0; i <= degree; ++i) poles[i] = points[i];
    return factory->CreateNurbsCurve(knots, weights != nullptr, poles, weights);
  }

  // End 0 is the start of the chain and any other value its end. The result is a chain of its own
  // that the caller has to Remove; an input error passes straight through to the test.
  QelFrFCompositeCurve* Extend(QelFrFCompositeCurve* chain, int end) {
    QelFrFCompositeCurve* result = nullptr;
    QelFrFNetExtrapolation(factory, config, chain, end, result);
    return result;
  }

  // `curve` counts from 0, and `t` is in that curve's own parameter, not a running parameter of
  // the chain.
  static QelMathPoint PointAt(const QelFrFCompositeCurve* chain, int curve, double t) {
    return chain->EvalPoint(QelFrFCCvParam(curve, chain->GetCurve(curve)->CreateParam(t)));
  }
};

// Independent of the speed of the parametrisation, so curves on ranges of different lengths
// compare directly: a circle of radius 2 with d1 of length 2 and a perpendicular d2 of length 2
// gives 4 / 8 = 0.5. The first derivative must not vanish.
double Curvature(const QelMathVector& d1, const QelMathVector& d2) {
  return d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3);
}

TEST_F(NetExtrapolationTest, AStraightCubicGoesOnAsTheSameLineAtEitherEnd) {
  QelNurbsCurve* segment = Segment30();
  QelFrFCompositeCurve* chain = CreateCompositeCurve(segment);
  struct Case {
    int end;
    double low, high;
  };
  // The end spans are 1 long in parameter and 10 in space, and the extension adds as much again:
  // the range [0, 3] becomes [0, 4], ending at x = 40, or [-1, 3], starting at x = -10.
  for (const Case& c : {Case{1, 0, 4}, Case{0, -1, 3}}) {
    QelFrFCompositeCurve* extended = Extend(chain, c.end);
    ASSERT_NE(extended, nullptr);
    ASSERT_EQ(extended->GetNumberOfCurves(), 1);
    const QelCrvLimits limits = extended->GetCurveLimits(0);
    EXPECT_NEAR(limits.GetLowValue(), c.low, 1e-12) << c.end;
    EXPECT_NEAR(limits.GetHighValue(), c.high, 1e-12) << c.end;
    for (int k = 0; k <= 40; ++k) {
      const double t = c.low + (c.high - c.low) * k / 40.0;
      const QelMathPoint p = PointAt(extended, 0, t);
      EXPECT_NEAR(p[0], 10 * t, 1e-12) << t;
      EXPECT_NEAR(std::hypot(p[1], p[2]), 0.0, 1e-12) << t;
    }
    const QelFrFNurbsMultiForm form(config, extended->GetCurve(0), nullptr);
    const QelKnotVector& knots = *form.GetKnotVector();
    // Knot indices count from 1. Extended at the end the distinct knots are 0, 1, 2, 3, 4, and the
    // old end 3 is the last but one; extended at the start they are -1, 0, 1, 2, 3, and the old
    // start 0 is the second. Multiplicity 1 in a cubic means the junction is C2.
    const int junction = c.end == 1 ? knots.GetNumberOfKnots() - 1 : 2;
    EXPECT_NEAR(knots.GetKnotValue(junction), c.end == 1 ? 3.0 : 0.0, 1e-12);
    EXPECT_EQ(knots.GetKnotMultiplicity(junction), 1);
    Remove(extended);
  }
  EXPECT_EQ(chain->GetCurve(0), segment);  // the input is untouched
  Remove(chain);
}

TEST_F(NetExtrapolationTest, ACurvedEndIsContinuedC2WithTheExtrapolatedCurvature) {
  const std::vector<QelMathPoint> poles = {{0, 0, 0}, {10, 8, 0}, {25, 10, 3}, {40, 4, 5}};
  QelFrFCompositeCurve* chain = CreateCompositeCurve(Bezier(poles));
  QelFrFCompositeCurve* extended = Extend(chain, 1);
  ASSERT_NE(extended, nullptr);
  const QelFrFNurbsMultiForm original(config, chain->GetCurve(0), nullptr);
  const QelFrFNurbsMultiForm result(config, extended->GetCurve(0), nullptr);

  // The curvatures of Q at its ends, computed here from the Bezier's own derivatives.
  QelMathPoint p;
  QelMathVector d1, d2, e1, e2;
  original.Eval(1, 1.0, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
  original.Eval(1, 0.0, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &e1, &e2);
  const double k0 = Curvature(d1, d2);
  const double k1 = Curvature(e1, e2);
  // Extrapolates the radius linearly when the curve flattens towards the extended end, and the
  // curvature itself when it tightens, so the result stays positive either way. Here the radii are
  // about 29.4 at the start and 52.6 at the end, so the first branch gives 2 * 52.6 - 29.4 = 75.9,
  // a curvature of about 0.0132.
  const double expected = k0 <= k1 ? 1.0 / (2.0 / k0 - 1.0 / k1) : 2.0 * k0 - k1;

  const QelKnotVector& knots = *result.GetKnotVector();
  ASSERT_EQ(knots.GetNumberOfKnots(), 3);
  EXPECT_NEAR(knots.GetKnotValue(2), 1.0, 1e-12);
  QelMathVector left1, left2, right1, right2;
  // The parameter of Eval is measured from the start of the arc, so 1.0 on arc 1 and 0.0 on arc 2
  // are the same junction seen from its two sides. Comparing whole derivative vectors tests
  // continuity of the parametrisation too, not just of the shape.
  result.Eval(1, 1.0, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &left1, &left2);
  result.Eval(2, 0.0, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &right1, &right2);
  EXPECT_LT((left1 - right1).Norm(), 1e-9 * left1.Norm());
  EXPECT_LT((left2 - right2).Norm(), 1e-9 * left2.Norm());
  EXPECT_LT((left1 - d1).Norm(), 1e-9 * d1.Norm());  // the curve keeps its shape
  const double h = knots.GetKnotValue(3) - knots.GetKnotValue(2);
  result.Eval(2, h, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &right1, &right2);
  EXPECT_NEAR(Curvature(right1, right2), expected, 1e-9 * expected);
  Remove(extended);
  Remove(chain);
}

TEST_F(NetExtrapolationTest, EveryNonZeroEndExtendsTheOuterEndOfAReversedLastCurve) {
  // The second curve runs from (30, 0, 0) to (60, 0, 0) along its parameter and is used reversed,
  // so the chain ends at its parametric start.
  QelNurbsCurve* first = Bezier({{90, 0, 0}, {80, 0, 0}, {70, 0, 0}, {60, 0, 0}});
  QelNurbsCurve* second = Bezier({{30, 0, 0}, {40, 0, 0}, {50, 0, 0}, {60, 0, 0}});
  QelCurve* curves[] = {first, second};
  const QelCrvLimits limits[] = {first->GetLimits(), second->GetLimits()};
  const int orientations[] = {1, -1};
  QelFrFCompositeCurve* chain = CreateCompositeCurve(2, curves, limits, orientations, nullptr);
  for (int end : {1, 2, -3}) {
    QelFrFCompositeCurve* extended = Extend(chain, end);
    ASSERT_NE(extended, nullptr);
    QelFrFCCvParam start, stop;
    extended->GetLimits(start, stop);
    // The chain runs from x = 90 through 60 to 30, and 30 further is 0. As the last curve is used
    // backwards, its low limit is the one that has to move, while the high limit 1 stays at the
    // junction.
    const QelMathPoint outer = extended->EvalPoint(stop);
    EXPECT_NEAR(outer[0], 0.0, 1e-9) << end;  // one end arc (of length 30) further
    EXPECT_EQ(extended->GetCurve(0), first);
    const QelCrvLimits inner = extended->GetCurveLimits(1);
    EXPECT_NEAR(inner.GetHighValue(), 1.0, 1e-12) << "the inner junction keeps its limit";
    Remove(extended);
  }
  Remove(chain);
}

TEST_F(NetExtrapolationTest, ALineOnAPlaneComesBackAsAPNurbsOnThatPlane) {
  QelPlane* plane =
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 2), QelMathVector(0, 0, 1)));
  QelPLine* line = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(6, 8), plane);
  QelFrFCompositeCurve* chain = CreateCompositeCurve(line);
  QelFrFCompositeCurve* extended = Extend(chain, 1);
  ASSERT_NE(extended, nullptr);
  auto* pNurbs = dynamic_cast<QelPNurbs*>(extended->GetCurve(0));
  ASSERT_NE(pNurbs, nullptr);
  EXPECT_EQ(pNurbs->GetSupport(), plane);
  QelFrFCCvParam start, stop;
  extended->GetLimits(start, stop);
  const QelMathPoint far = extended->EvalPoint(stop);
  EXPECT_NEAR(far[2], 2.0, 1e-12);
  // The cross product with the direction (6, 8) vanishes on the line through the origin, and a
  // distance above 10, the length of the original segment, shows that the end did move.
  EXPECT_NEAR(far[0] * 8 - far[1] * 6, 0.0, 1e-9);  // on the same line
  EXPECT_GT(std::hypot(far[0], far[1]), 10.0 + 1e-6);
  Remove(extended);
  Remove(chain);
}

TEST_F(NetExtrapolationTest, BadEndCurvesRaiseTheirErrors) {
  // With the middle weight sqrt(0.5) the quadratic is an exact quarter circle of radius 10.
  const double w = std::sqrt(0.5);
  const double weights[] = {1, w, 1};
  QelFrFCompositeCurve* arc =
      CreateCompositeCurve(Bezier({{10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, weights));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] { Extend(arc, 1); }));
  QelFrFCompositeCurve* line =
      CreateCompositeCurve(factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 2, 3)));
  // A free line is refused, unlike the line on a plane above.
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] { Extend(line, 0); }));
  // The first two poles coincide, so the first derivative at the start, 3 * (P1 - P0), is zero:
  // there is no tangent to continue at end 0.
  QelFrFCompositeCurve* flat =
      CreateCompositeCurve(Bezier({{0, 0, 0}, {0, 0, 0}, {5, 0, 0}, {9, 1, 0}}));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] { Extend(flat, 0); }));
  Remove(arc);
  Remove(line);
  Remove(flat);
}

}  // namespace
}  // namespace galvorn
