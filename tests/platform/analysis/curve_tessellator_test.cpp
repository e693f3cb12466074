/*
 * Checks the tessellation of curves on a circle, where sag, turn and chord have closed forms, and
 * in a run where one curve fails. Curves are added with or without limits, Run works through them,
 * and the parameters and points are then read back by the curve's pointer. The two arrays match
 * index by index, so a segment can be measured from either.
 */
#include "galvorn/platform/analysis/curve_tessellator.h"

#include <cmath>
#include <limits>

#include "galvorn/platform/math/set_of_points.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

using CurveTessellatorTest = MeasuringTest;

TEST_F(CurveTessellatorTest, CircleKeepsItsThreeBounds) {
  // A segment of angle a of a circle of radius R has the sag R (1 - cos(a / 2)), the turn a and
  // the chord 2 R sin(a / 2).
  const double radius = 12;
  QelCircle* circle = factory->CreateCircle(radius, tilted, 0.4, 5.9);
  struct Case {
    double sag, angle, step;
  };
  // Each case lets another bound govern. At radius 12 a sag of 1e-3 allows a turn of about 0.026,
  // well below the angle 1; a sag of 1 allows 0.82, so the angle 0.2 decides; a step of 0.5 allows
  // 0.042, below both others.
  for (const Case& bounds : {Case{1e-3, 1, 0}, Case{1, 0.2, 0}, Case{1, 1, 0.5}}) {
    QelCurveTessellator tessellator(bounds.sag, bounds.angle);
    tessellator.AddCurve(circle, QelCrvLimits(1, 5.5));
    // A step of 0 in the table means none, as SetStep raises an error on 0.
    if (bounds.step > 0) tessellator.SetStep(bounds.step);
    tessellator.Run();
    const std::vector<double>& params = *tessellator.GetParameters(circle);
    const QelMathSetOfPoints& points = *tessellator.GetPoints(circle);
    ASSERT_EQ(points.GetNumberOfElements(), static_cast<int>(params.size()));
    ASSERT_GE(params.size(), 2u);
    EXPECT_EQ(params.front(), 1);
    EXPECT_EQ(params.back(), 5.5);
    // The angle turned per unit of the circle's parameter.
    const double rate = circle->EvalFirstDeriv(circle->CreateParam(2)).Norm() / radius;
    double largestTurn = 0;
    for (std::size_t i = 1; i < params.size(); ++i) {
      const double turn = (params[i] - params[i - 1]) * rate;
      ASSERT_GT(turn, 0);
      largestTurn = std::max(largestTurn, turn);
      EXPECT_LE(radius * (1 - std::cos(turn / 2)), bounds.sag);
      EXPECT_LE(turn, bounds.angle + 1e-12);
      const double chord = points.GetPoint(i).DistanceTo(points.GetPoint(i - 1));
      EXPECT_NEAR(chord, 2 * radius * std::sin(turn / 2), 1e-9);
      if (bounds.step > 0) {
        EXPECT_LE(chord, bounds.step);
      }
      EXPECT_THAT(points.GetPoint(i),
                  IsNear(circle->EvalPoint(circle->CreateParam(params[i])), 1e-12));
    }
    // Halving stops as soon as the bounds hold: no segment is less than half as long as needed.
    const double needed =
        std::min({2 * std::acos(1 - bounds.sag / radius), bounds.angle,
                  bounds.step > 0 ? 2 * std::asin(bounds.step / (2 * radius)) : 10.0});
    // The 10 above stands for no step and exceeds the angles in the table, so it is never the
    // least.
    EXPECT_GT(largestTurn, needed / 2);
  }
}

TEST_F(CurveTessellatorTest, ErrorOfOneCurveComesAfterTheOthers) {
  QelNurbsCurve* good = QuarterCircle(5);
  QelNurbsCurve* line = Polyline({{0, 0, 0}, {4, 1, 2}});
  QelCurveTessellator tessellator(0.01, 0.5);
  // The NaN limit must be accepted here and fail in Run. This curve is added first, so the good
  // one is still to come.
  tessellator.AddCurve(line, QelCrvLimits(0, std::numeric_limits<double>::quiet_NaN()));
  tessellator.AddCurve(good);
  EXPECT_THROW(tessellator.Run(), QelMathInputError);
  EXPECT_EQ(tessellator.GetPoints(line), nullptr);
  ASSERT_NE(tessellator.GetParameters(good), nullptr);
  EXPECT_EQ(tessellator.GetParameters(good)->back(), 5);
  EXPECT_EQ(tessellator.GetPoints(nullptr), nullptr);

  EXPECT_EQ(RaisedCode([&] { tessellator.AddCurve(nullptr); }), kNullInput);
  EXPECT_EQ(RaisedCode([&] { QelCurveTessellator(-1, 0.5); }), kBadValue);
  EXPECT_EQ(RaisedCode([&] { tessellator.SetStep(0); }), kBadValue);
}

}  // namespace
}  // namespace galvorn
