/*
 * Finds where a point falls on a curve, either as the feet of its perpendiculars or as the places
 * within a tolerance of it, and compares the parameters with worked values or with an independent
 * count of sign changes. The simple cases hand a newly created operator to one helper, which takes
 * ownership, walks the solutions and returns their parameters in the order found. Cases that run
 * an operator again, or ask it for solution curves, keep the operator themselves and must call its
 * Run after a change before reading results.
 */
#include "galvorn/platform/analysis/point_projection.h"

#include "measuring_fixture.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pointwise;

class PointProjection : public MeasuringTest {
 protected:
  template <class Operator>
  static std::vector<double> Walk(Operator* created) {
    const auto solutions = Own(created);
    std::vector<double> params;
    // NextPoint comes before the first read as well: BeginPoints only rewinds, so a curve without
    // solutions gives an empty list.
    for (solutions->BeginPoints(); solutions->NextPoint();) {
      params.push_back(solutions->GetCrvParam().GetParam());
    }
    EXPECT_EQ(solutions->GetNumberOfPoints(), std::ssize(params));
    return params;
  }
  std::vector<double> Feet(const QelMathPoint& point, const QelCurve* curve) const {
    return Walk(QelCreateProjection(factory, nullptr, point, curve));
  }
  std::vector<double> Included(const QelMathPoint& point, const QelCurve* curve,
                               double tolerance) const {
    return Walk(QelCreateInclusion(factory, nullptr, point, curve, tolerance));
  }
};

TEST_F(PointProjection, EllipseHasFourFeetFromInsideAndTwoFromAfar) {
  // The limits start at angle -1 so that the foot at angle 0 lies inside them; on limits from 0 it
  // would be met at both ends.
  const QelCurve* ellipse = factory->CreateEllipse(10, 4, tilted, -1, Qel2PI - 1);
  // From (x, 0), the feet off the axis are at cos a = a x / (a^2 - b^2).
  const double angle = std::acos(10 * 2.0 / 84);
  // For x = 2 the cosine is 20 / 84, an angle of about 1.33, and parameters are 10 times the
  // angle. For x = 30 it would be 300 / 84, above 1, so only the two feet on the axis remain.
  EXPECT_THAT(Feet(tilted.EvalPoint(2, 0), ellipse),
              Pointwise(DoubleNear(1e-11), {0.0, 10 * angle, 10 * QelPI, 10 * (Qel2PI - angle)}));
  EXPECT_THAT(Feet(tilted.EvalPoint(30, 0), ellipse),
              Pointwise(DoubleNear(1e-11), {0.0, 10 * QelPI}));
}

TEST_F(PointProjection, AReusedOperatorSeesItsCurveChange) {
  // A straight cubic with one foot of the point, then bent into a wave with five.
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 9; ++i) poles.emplace_back(10.0 * i, 0, 0);
  const double knots[] = {0, 1, 2, 3, 4, 5, 6};
  QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  const QelMathPoint point(40, 2, 0);
  const auto projection = Own(QelCreateProjection(factory, nullptr, point, curve));
  ASSERT_EQ(projection->GetNumberOfPoints(), 1);
  // Poles count from 1 here, so pole i stands at x = 10 (i - 1). The first and last keep y = 0
  // while the seven between alternate between 9 and -9.
  for (int i = 2; i <= 8; ++i)
    curve->SetOneControlPoint(i, {10.0 * (i - 1), i % 2 == 0 ? 9.0 : -9.0, 0});
  projection->Run();
  // How far the curve point lies from the given point along the unit tangent; it is zero at a
  // foot, and being a length it can be held to 1e-10 whatever the curve's speed.
  const auto slope = [&](double t) {
    const QelCrvParam at = curve->CreateParam(t);
    return (curve->EvalPoint(at) - point).Dot(curve->EvalFirstDeriv(at).Normalized());
  };
  int changes = 0;
  for (int k = 0; k < 5999; ++k) {
    // Samples sit at half steps. The wave is symmetric about the point, with a foot at t = 3, and
    // a sample exactly there would make both products zero and lose that change.
    changes += slope((k + 0.5) / 1000) * slope((k + 1.5) / 1000) < 0;
  }
  EXPECT_EQ(projection->GetNumberOfPoints(), changes);
  for (projection->BeginPoints(); projection->NextPoint();) {
    EXPECT_NEAR(slope(projection->GetCrvParam().GetParam()), 0, 1e-10);
  }
}

TEST_F(PointProjection, FindsEverySignChangeOfARandomCurve) {
  for (int i = 0; i < 20; ++i) {
    const QelCurve* curve = RandomCurve(RandomKnots(2 + i % 4, 6), i % 2 == 0);
    const QelMathPoint point = RandomPoint(20);
    const auto slope = [&](const QelCrvParam& at) {
      return (curve->EvalPoint(at) - point).Dot(curve->EvalFirstDeriv(at).Normalized());
    };
    std::size_t changes = 0;
    for (int k = 0; k < 2000; ++k) {
      // Two feet within one of the 2000 intervals would cancel out, so the counts agree only while
      // the feet lie further apart than that.
      changes +=
          slope({k / 2000.0, curve->GetLimits()}) * slope({(k + 1) / 2000.0, curve->GetLimits()}) <
          0;
    }
    const std::vector<double> feet = Feet(point, curve);
    EXPECT_EQ(feet.size(), changes) << i;
    for (const double t : feet) EXPECT_NEAR(slope(QelCrvParam(t)), 0, 1e-10);
  }
}

TEST_F(PointProjection, EndsAndCornersCountOnlyOnTheirNormalPlane) {
  const QelCurve* bend = Polyline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 10, 0}});
  // The point is 5e-4 behind the normal plane of the start and still counts, while 2e-3 behind
  // does not. On the inner side 5e-4 is an ordinary foot, at 5e-4 / 10 = 5e-5 of the first
  // segment.
  EXPECT_THAT(Feet({-5e-4, -3, 0}, bend), ElementsAre(0));
  EXPECT_THAT(Feet({-2e-3, -3, 0}, bend), IsEmpty());
  EXPECT_THAT(Feet({5e-4, -3, 0}, bend), ElementsAre(DoubleNear(5e-5, 1e-15)));
  EXPECT_THAT(Feet({10, -3, 0}, bend), ElementsAre(1));
  // The corner (20, 0) is the nearest place, yet the point is 2 past the end of one segment and 3
  // before the start of the next, so it is on neither normal plane.
  EXPECT_THAT(Feet({22, -3, 0}, bend), IsEmpty());
  EXPECT_THAT(Feet({20.0005, -3, 0}, bend), ElementsAre(2));
}

TEST_F(PointProjection, AxisOfACircleGivesOneSolutionCurve) {
  const QelCurve* circles[] = {factory->CreateCircle(7, QelMathPlane()), QuarterCircle(7)};
  for (const QelCurve* circle : circles) {
    const auto projection =
        Own(QelCreateProjection(factory, nullptr, QelMathPoint(0, 0, 3), circle));
    EXPECT_EQ(projection->GetNumberOfPoints(), 0);
    ASSERT_EQ(projection->GetNumberOfCurves(), 1);
    EXPECT_EQ(projection->GetCurveLimits(), circle->GetLimits());
    // A solution curve leaves no current point, so asking for a distance raises an error.
    EXPECT_EQ(RaisedCode([&] { projection->GetDistance(); }), kNoSolution);

    // In the plane (6, 8) is 10 from the centre, 3 outside the circle, with its foot at 0.7 times
    // it, (4.2, 5.6). Running again must also drop the former solution curve.
    projection->SetPoint(QelMathPoint(6, 8, 12));
    projection->Run();
    EXPECT_EQ(projection->GetNumberOfCurves(), 0);
    EXPECT_NEAR(projection->GetDistance(), std::hypot(3, 12), 1e-12);
    EXPECT_THAT(projection->GetCartesianPoint()->GetMathPoint(),
                IsNear(QelMathPoint(4.2, 5.6, 0), 1e-12));
  }
  EXPECT_EQ(
      RaisedCode([&] { QelCreateProjection(factory, nullptr, QelMathO, circles[0], &QelMathK); }),
      kBadValue);
}

TEST_F(PointProjection, SeamGivesBothEnds) {
  const QelCurve* circle = factory->CreateCircle(7, tilted);
  const double end = circle->GetEndLimit().GetParam();
  EXPECT_THAT(Feet(tilted.EvalPoint(9, 0), circle),
              ElementsAre(0, DoubleNear(end / 2, 1e-11), end));
  EXPECT_THAT(Included(tilted.EvalPoint(7, 0), circle, 1e-3), ElementsAre(0, end));
}

TEST_F(PointProjection, InclusionGivesOnePointPerStretch) {
  const QelCurve* hairpin = Polyline({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}});
  EXPECT_THAT(Included({4.9, 0.4, 0}, hairpin, 0.3), IsEmpty());
  // The sides are 0.4 and 0.6 away, so 0.7 reaches both as separate stretches: 4.9 / 5 = 0.98 on
  // the first segment and 3 + 5.1 / 10 = 3.51 on the last.
  EXPECT_THAT(Included({4.9, 0.4, 0}, hairpin, 0.7), Pointwise(DoubleNear(1e-14), {0.98, 3.51}));
  // Both corners are within 0.9 too, so the three sides form a single stretch, which gives only
  // its nearest place, 0.4 away on the last side at 3 + 0.5 / 10.
  EXPECT_THAT(Included({9.5, 0.6, 0}, hairpin, 0.9), Pointwise(DoubleNear(1e-14), {3.05}));
  EXPECT_THAT(Included({10.1, -0.1, 0}, hairpin, 0.2), ElementsAre(2));
}

}  // namespace
}  // namespace galvorn
