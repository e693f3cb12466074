/*
 * Fits a curve to a row of 201 points with a sharp bend and checks how knots are added until a
 * tolerance holds. The fixture supplies the row and its parameters, each test builds fits on them,
 * and a run takes a tolerance and a limit on the number of arcs. The deviation a run reports is
 * compared with an independent distance search on the resulting curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "surface/fillet/least_squares/bspline_approximation.h"
#include "surface/fillet/least_squares/curve_least_squares.h"

namespace galvorn {
namespace {

/// The distance from a point to the curve by dense sampling, refined by golden sections.
double DenseDistance(const QelCurve& curve, const QelMathPoint& point) {
  const QelCrvLimits limits = curve.GetLimits();
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  const int samples = 4000;
  auto distance = [&](double t) { return curve.EvalPoint(QelCrvParam(t)).DistanceTo(point); };
  int best = 0;
  for (int i = 1; i <= samples; ++i) {
    // The strict comparison keeps the first of equal samples.
    if (distance(low + (high - low) * i / samples) <
        distance(low + (high - low) * best / samples)) {
      best = i;
    }
  }
  // The bracket spans the neighbours of the best sample and is cut off at the limits when that
  // sample is an end.
  double a = low + (high - low) * std::max(best - 1, 0) / samples;
  double b = low + (high - low) * std::min(best + 1, samples) / samples;
  // Each step keeps 0.618 of the bracket, so 80 steps shrink it by about 2e-17, down to rounding.
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 80; ++i) {
    const double c = b - ratio * (b - a), d = a + ratio * (b - a);
    if (distance(c) < distance(d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return distance((a + b) / 2);
}

class CurveFitTest : public GeometryTest {
 protected:
  CurveFitTest() {
    for (int i = 0; i <= 200; ++i) {
      const double s = i / 200.0;
      // Spaces the parameters unevenly but leaves the ends at 0 and 1, since the added term
      // vanishes there.
      const double t = std::clamp(s + 0.3 * s * (1 - s) * std::sin(5 * s), 0.0, 1.0);
      // Coordinates lie flat as x, y, z per point, which is why point i is read back from 3 * i.
      // The tanh climbs from about -5 to 5 in a narrow range around t = 0.37.
      parameters.push_back(t);
      points.insert(points.end(), {10 * t, 5 * std::tanh(20 * (t - 0.37)), 0.3 * t * t});
    }
  }
  std::vector<double> parameters, points;
};

TEST_F(CurveFitTest, InsertsKnotsWhereTheRowBendsUntilTheToleranceHolds) {
  const QelKnotVector cubic = QelKnotVector::CreateOneArc(3, 0, 1);
  QelFrFFSBlsCurve fit(factory, config, cubic, 0, nullptr, 3, 201, points.data(), parameters.data(),
                       0, nullptr, nullptr, 0);
  const double deviation = fit.Run(1e-3, 40);
  EXPECT_LE(deviation, 1e-3);
  EXPECT_GT(deviation, 0);

  // Declared before the curve, so it is destroyed after it.
  ObjectCountCheck count(factory, 0);
  QelTemporary<QelCurve> curve(fit.MakeCurve());
  ASSERT_TRUE(curve);
  double largest = 0;
  for (int i = 0; i <= 200; ++i) {
    const QelMathPoint point(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    largest = std::max(largest, DenseDistance(*curve, point));
  }
  // The reported deviation is the distance to the nearest point of the curve, not the distance at
  // the point's own parameter.
  EXPECT_NEAR(deviation, largest, 1e-9);

  const QelKnotVector& knots = *curve->GetKnotVector();
  int inside = 0;
  // One arc starts with two distinct knots, its ends; the rest were inserted. Ranks count from 1,
  // so the loop below visits ranks 2 to n - 1.
  const int inserted = knots.GetNumberOfKnots() - 2;
  ASSERT_GT(inserted, 0);
  EXPECT_LE(knots.GetNumberOfArcs(), 40);
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    const double knot = knots.GetKnotValue(rank);
    inside += knot >= 0.27 && knot <= 0.47;
  }
  // The early passes split every span, since all of them miss the tolerance at first; the knots
  // still gather where the row bends: denser in [0.27, 0.47] than elsewhere.
  EXPECT_GT(inside / 0.2, (inserted - inside) / 0.8);
}

TEST_F(CurveFitTest, LeavesLowDegreesAndTinyBudgetsAlone) {
  ObjectCountCheck count(factory, 0);
  const QelKnotVector quadratic = QelKnotVector::CreateOneArc(2, 0, 1);
  QelFrFFSBlsCurve low(factory, config, quadratic, 0, nullptr, 3, 201, points.data(),
                       parameters.data(), 0, nullptr, nullptr, 0);
  // The 0 here is no measured deviation: a single quadratic arc cannot follow the bend. Callers
  // must not read it as a perfect fit.
  EXPECT_EQ(low.Run(1e-3, 40), 0);
  EXPECT_TRUE(low.GetApproximation()->HasResult());  // solved once
  EXPECT_EQ(low.GetApproximation()->GetKnotVector().GetNumberOfKnots(), 2);

  const QelKnotVector cubic = QelKnotVector::CreateOneArc(3, 0, 1);
  QelFrFFSBlsCurve bounded(factory, config, cubic, 0, nullptr, 3, 201, points.data(),
                           parameters.data(), 0, nullptr, nullptr, 0);
  // The limit of 1 is already used up by the starting arc.
  EXPECT_GT(bounded.Run(1e-3, 1), 1e-3);  // measured once, no knot
  EXPECT_EQ(bounded.GetApproximation()->GetKnotVector().GetNumberOfKnots(), 2);
  EXPECT_EQ(bounded.Run(1e-3, 0), 0);
}

}  // namespace
}  // namespace galvorn
