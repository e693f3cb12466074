/*
 * Checks the integer continuity reported at the knots of a NURBS curve, through
 * CheckParamContOfNurbsCrv and through CheckParamContinuity, which also takes the factory. OnALine
 * builds collinear curves, so the pole spacing alone sets the derivatives on both sides of knot 1,
 * and Check turns the raw array that comes back into a vector.
 */
#include "galvorn/surface/net/continuity_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

class ContinuityChecksTest : public GeometryTest {
 protected:
  /// A cubic on [0, 1, 3] with a knot of that multiplicity at 1, through these x on the line
  /// y = 2, z = -1.
  QelNurbsCurve* OnALine(int multiplicity, const std::vector<double>& xs) {
    std::vector<QelMathPoint> poles;
    for (double x : xs) poles.emplace_back(x, 2, -1);
    // The multiplicities add up to the pole count plus 4, so xs needs multiplicity + 4 values:
    // seven for 3, six for 2, five for 1.
    return factory->CreateNurbsCurve(test::Knots(3, {0, 1, 3}, {4, multiplicity, 4}), false, poles);
  }

  std::vector<int> Check(const QelNurbsCurve* curve) {
    int count = 0;
    int* continuities = nullptr;
    CheckParamContOfNurbsCrv(1e-12, curve, 1e-4, 1.0, count, continuities);
    EXPECT_EQ(count, 2);
    if (!continuities) return {};
    const std::unique_ptr<int[]> owned(continuities);
    // The length comes from the knot vector, not from count, which is 2 for the one-arc curve as
    // well. The vector is filled before owned frees the array.
    return {continuities, continuities + curve->GetKnotVector()->GetNumberOfKnots()};
  }
};

TEST_F(ContinuityChecksTest, KnotsReportTheContinuityOfTheShape) {
  struct Case {
    const char* what;
    int multiplicity;
    std::vector<double> xs;
    int inner;
  };
  // At knot 1 the first case has the derivatives 3(3 - 2.5)/1 = 1.5 and 3(3.5 - 3)/2 = 0.75,
  // unequal but in one direction; the second has 3 and -1.5, which are opposed.
  const Case cases[] = {
      // The speed jumps and the second derivative turns round: the tangent alone agrees.
      {"speed jump", 3, {0, 2, 2.5, 3, 3.5, 4.5, 6}, 1},
      {"turning back", 3, {0, 1, 2, 3, 2, 1, 0}, 0},
      // A straight line of uniform poles: null second derivatives on both sides.
      {"uniform line", 3, {0, 1, 2, 3, 5, 7, 9}, 2},
      {"C1 with a second derivative that turns", 2, {0, 2, 2.5, 3, 4, 7}, 1},
      {"simple knot", 1, {0, 1, 3, 4, 6}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(OnALine(c.multiplicity, c.xs)), (std::vector<int>{-1, c.inner, -1})) << c.what;
  }
  QelNurbsCurve* oneArc = factory->CreateNurbsCurve(
      test::Knots(3, {0, 1}, {4, 4}), false,
      std::vector<QelMathPoint>{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 3, 3}});
  EXPECT_TRUE(Check(oneArc).empty());
}

TEST_F(ContinuityChecksTest, AnyCurveIsFittedAndANurbsInputStays) {
  QelNurbsCurve* curve = OnALine(3, {0, 2, 2.5, 3, 3.5, 4.5, 6});
  const QelMathPoint before = curve->EvalPoint(QelCrvParam(2.0));
  const int objects = factory->GetNumberOfObjects();
  int count = 0;
  int* continuities = nullptr;
  CheckParamContinuity(factory, curve, 1e-4, 1.0, count, continuities);
  // Taken over before the assertions, so an early return still frees the array.
  const std::unique_ptr<int[]> owned(continuities);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  EXPECT_EQ(curve->EvalPoint(QelCrvParam(2.0)).DistanceTo(before), 0.0);
  ASSERT_NE(continuities, nullptr);
  EXPECT_EQ(continuities[1], 1);
}

}  // namespace
}  // namespace galvorn
