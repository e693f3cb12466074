/*
 * Checks curves built from end data against a quarter circle, whose tangents and curvature are
 * known exactly. The fixture fills parallel point sets, start entry first and end entry second,
 * and Section hands them to ComputeCurveFromDerivatives for a chosen degree and raise. The tests
 * then measure the returned curve or expect null for unusable arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// End data of a quarter circle of radius 7 about a tilted centre away from the origin, run at
/// speed 3.
class HermiteSectionTest : public GeometryTest {
 protected:
  HermiteSectionTest() : points(3), first(3), second(3), third(3) {
    const QelMathVector x = QelMathVector(1, 0.2, -0.1).Normalized();
    // The cross product makes y perpendicular to x, so the arc from x to y spans exactly 90
    // degrees and y is also the tangent at the start.
    const QelMathVector y = x.Cross(QelMathVector(0.3, -0.2, 1)).Normalized();
    const double speed = 3, radius = 7;
    start = centre + radius * x, end = centre + radius * y;
    startTangent = y, endTangent = -x;
    points.AddPoint(start), points.AddPoint(end);
    first.AddPoint(QelMathPoint(speed * startTangent)),
        first.AddPoint(QelMathPoint(speed * endTangent));
    // Acceleration on a circle points to the centre with size speed² / radius, here 9/7, hence the
    // minus sign along each radius direction.
    second.AddPoint(QelMathPoint(-(speed * speed / radius) * x));
    second.AddPoint(QelMathPoint(-(speed * speed / radius) * y));
    third.AddPoint(QelMathPoint(0, 0, 0)), third.AddPoint(QelMathPoint(0, 0, 0));
  }

  std::unique_ptr<QelFrFNurbsMultiForm> Section(int degree, int raise) {
    const QelKnotVector knots = QelKnotVector::CreateOneArc(degree, 0, 1);
    // The raw result is owned from here on; a null result becomes an empty pointer, so callers
    // assert before dereferencing.
    return std::unique_ptr<QelFrFNurbsMultiForm>(
        QelFrFFSFilletUtilities::ComputeCurveFromDerivatives(factory, config, &knots, raise, 7,
                                                             &points, &first, &second, &third));
  }

  const QelMathPoint centre{40, -15, 22};
  QelMathPoint start, end;
  QelMathVector startTangent, endTangent;
  QelMathSetOfPointsND points, first, second, third;
};

TEST_F(HermiteSectionTest, RaisedArcsKeepTheEndsAndBendByTheRadiusInTheMiddle) {
  for (int degree : {4, 6, 8}) {
    const auto section = Section(degree, 1);
    ASSERT_TRUE(section) << degree;
    EXPECT_EQ(section->GetDegree(), degree);
    QelMathPoint p;
    QelMathVector d1, d2;
    section->EvalAtParameter(0.5, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
    // Curvature |d1 × d2| / |d1|³ does not depend on the speed of the parametrization, so it can
    // be compared with 1/radius directly.
    EXPECT_NEAR(d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3), 1 / 7.0, 1e-9) << degree;
    EXPECT_LT(section->EvalPoint(0).DistanceTo(start), 1e-12);
    EXPECT_LT(section->EvalPoint(1).DistanceTo(end), 1e-12);
    section->EvalAtParameter(0, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &d1);
    // The cross product also vanishes for opposite directions, so the dot product below is needed
    // to fix the sense. The length of d1 is left unchecked.
    EXPECT_LT(d1.Normalized().Cross(startTangent).Norm(), 1e-12);
    EXPECT_GT(d1.Dot(startTangent), 0);
    section->EvalAtParameter(1, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &d1);
    EXPECT_LT(d1.Normalized().Cross(endTangent).Norm(), 1e-12);
    EXPECT_GT(d1.Dot(endTangent), 0);
  }
}

TEST_F(HermiteSectionTest, OddDegreesMeetTheEndDerivativesAndDegreeOneIsTheSegment) {
  const auto quintic = Section(5, 0);
  ASSERT_TRUE(quintic);
  QelMathPoint p;
  QelMathVector d1, d2;
  quintic->EvalAtParameter(0, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
  // The end data give 3 · (9/7) / 3³ = 1/7.
  EXPECT_NEAR(d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3), 1 / 7.0, 1e-12);

  const auto segment = Section(1, 0);
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->GetNumberOfCPs(), 2);
  EXPECT_EQ(segment->GetOneControlPoint(1), start);
  EXPECT_EQ(segment->GetOneControlPoint(2), end);

  const auto even = Section(2, 0);  // built as the segment and raised, middle pole unmoved
  ASSERT_TRUE(even);
  EXPECT_EQ(even->GetDegree(), 2);
  // A middle pole halfway along the chord keeps the curve straight, even though derivatives were
  // supplied.
  EXPECT_LT(even->GetOneControlPoint(2).DistanceTo(start + 0.5 * (end - start)), 1e-12);

  // Two-dimensional and empty, unlike the three-dimensional points it is passed with.
  QelMathSetOfPointsND flat(2);
  const QelKnotVector cubic = QelKnotVector::CreateOneArc(3, 0, 1);
  EXPECT_EQ(QelFrFFSFilletUtilities::ComputeCurveFromDerivatives(factory, config, &cubic, 0, 7,
                                                                 &points, &flat, nullptr, nullptr),
            nullptr);
  // Point and first-derivative sets match here, leaving the null configuration as the reason to
  // expect null.
  EXPECT_EQ(QelFrFFSFilletUtilities::ComputeCurveFromDerivatives(factory, nullptr, &cubic, 0, 7,
                                                                 &points, &first, nullptr, nullptr),
            nullptr);
}

}  // namespace
}  // namespace galvorn
