/*
 * Checks the helpers that judge a curve net before it is filled: how the curves of one family
 * meet, how a surface bends in a direction, and whether a guide and a profile touch on a support
 * surface. The expected values come from lines, circles and cylinders whose answers can be worked
 * out by hand. The family and curvature tests use the shared geometry fixture. The contact tests
 * run once per model scale in a container their own fixture opens and closes, with chains that
 * live only inside each test body.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/surface/net/net_support.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {
namespace {

class NetFamilyTest : public GeometryTest {
 protected:
  // `family` is taken by value, so its references hold the chains until the check returns, while
  // `curves` only borrows the pointers. `reference` counts from 0.
  int Check(std::vector<QelChainRef> family, int reference = 0) {
    std::vector<QelFrFCompositeCurve*> curves;
    for (QelChainRef& chain : family) curves.push_back(chain.Get());
    return CheckIntersectionsInFamily(factory, static_cast<int>(curves.size()), curves.data(),
                                      reference);
  }
  QelChainRef Line(const QelMathPoint& a, const QelMathPoint& b) {
    return sample_chains::Polyline(factory, config, {a, b});
  }
};

TEST_F(NetFamilyTest, CrossingsAndSharedEndsInAFamily) {
  EXPECT_EQ(Check({Line({0, 0, 0}, {100, 3, 0}), Line({2, 10, 0}, {97, 13, 1}),
                   Line({-1, 20, 2}, {101, 22, 0})}),
            kNetFamilyApart);
  // y = 0.3 x meets y = 30 - 0.33 x at x = 30 / 0.63, about 47.6, well inside both lines.
  EXPECT_EQ(Check({Line({0, 0, 0}, {100, 30, 0}), Line({0, 30, 0}, {100, -3, 0})}),
            kNetFamilyCrossing);
  // Crossing exactly at the eighth sample of each: the refined polygons meet at their centres.
  EXPECT_EQ(Check({Line({0, 0, 0}, {140, 0, 0}), Line({70, -70, 0}, {70, 70, 0})}),
            kNetFamilyCrossing);
  // Given against each other: the second is read backwards first.
  EXPECT_EQ(Check({Line({0, 0, 0}, {100, 30, 0}), Line({100, -3, 0}, {0, 30, 0})}),
            kNetFamilyCrossing);
  // Both lines start at exactly (5, 5, 5); a common end has its own answer and is not reported as
  // a crossing.
  EXPECT_EQ(Check({Line({5, 5, 5}, {100, 30, 0}), Line({5, 5, 5}, {100, -3, 0})}),
            kNetFamilyTouchingEnds);
  // The closed chain is at index 1, and 1 is also passed as the reference.
  EXPECT_EQ(
      Check({Line({0, 0, 0}, {10, 0, 0}),
             sample_chains::Polyline(factory, config, {{0, 5, 0}, {9, 5, 0}, {4, 9, 0}}, true)},
            1),
      kNetReferenceClosed);
}

TEST_F(NetFamilyTest, NormalCurvatureOfACylinder) {
  QelCylinder* cylinder = sample_surfaces::Cylinder(*factory);
  const QelSurParam param(1.3, 7.0);
  QelMathVector su;
  QelMathVector sv;
  QelMathVector suu;
  QelMathVector suv;
  QelMathVector svv;
  cylinder->EvalFirstDeriv(param, su, sv);
  cylinder->EvalSecondDeriv(param, suu, suv, svv);
  const QelMathVector normal = su.Cross(sv).Normalized();
  // Round the cylinder is the direction whose second derivative does not vanish.
  const bool roundIsU = suu.Norm() > svv.Norm();
  const QelMathVector round = roundIsU ? su : sv;
  const QelMathVector along = roundIsU ? sv : su;
  // The size is 1 / radius, for a radius of 12. The sign depends on which side su × sv points to,
  // so it is read from the second derivative instead of being fixed.
  const double expected = (roundIsU ? suu : svv).Dot(normal) > 0 ? 1.0 / 12 : -1.0 / 12;
  double curvature = 0.0;
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int degenerate = 1;
  // Normal curvature is the second form over the first, both quadratic in the direction, so the
  // factor 2.5 here, like the -0.3 below, must cancel out.
  ComputeNormalCurvature(1e-12, cylinder, param, (2.5 * round).Data(), curvature, degenerate);
  EXPECT_EQ(degenerate, 0);
  EXPECT_NEAR(curvature, expected, 1e-12);
  ComputeNormalCurvature(1e-12, cylinder, param, (-0.3 * along).Data(), curvature, degenerate);
  EXPECT_NEAR(curvature, 0.0, 1e-12);
  // Halfway between the two, with the first form's weights.
  const QelMathVector between = round / round.Norm() + along / along.Norm();
  ComputeNormalCurvature(1e-12, cylinder, param, between.Data(), curvature, degenerate);
  // The two unit vectors are at right angles, so their sum lies at 45 degrees to each. Euler's
  // formula gives cos² 45° = 1/2 of the curvature round the cylinder: 1/24 in size.
  EXPECT_NEAR(curvature, expected / 2, 1e-12);
  const QelMathVector none;
  ComputeNormalCurvature(1e-12, cylinder, param, none.Data(), curvature, degenerate);
  EXPECT_EQ(degenerate, 1);
  // A degenerate direction sets the curvature to 1.0; it does not keep the value of the call
  // before.
  EXPECT_EQ(curvature, 1.0);
}

TEST(NetToolsTest, PermutationsAndNearPoints) {
  const int permutation[5] = {2, 0, 1, 4, 3};
  // The inverse of i is the place that holds i. For i = 0 the walk goes 0, 2, 1 and back to 0, so
  // the answer is 1, the last place before it closes.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(permutation[InvertPermutation(permutation, 5, i)], i);
  const int identity[3] = {0, 1, 2};
  EXPECT_EQ(InvertPermutation(identity, 3, 1), 1);
  // No permutation: 0 leads to 1, which leads back to itself, so the walk never meets 0 again.
  const int broken[3] = {1, 1, 2};
  EXPECT_EQ(InvertPermutation(broken, 3, 0), -1);
  // The value 3 lies outside 0 to 2, so no place can hold it.
  EXPECT_EQ(InvertPermutation(identity, 3, 3), -1);
  // The last argument bounds the squared distance: 0.09² = 0.0081 is below 0.01, while the gap of
  // 0.1 on the next line squares to 0.01 and is no longer near.
  EXPECT_TRUE(IsNearPoint({1, 2, 3}, {1, 2, 3.09}, 0.01));
  EXPECT_FALSE(IsNearPoint({1, 2, 3}, {1, 2, 3.1}, 0.01));
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// Contacts with a ruling of the cylinder of radius 5 about z, as a p-line on it.
class ContactOnSupportTest : public testing::TestWithParam<double> {
 protected:
  ContactOnSupportTest()
      : factory(VyrCreateRootContainer("QelGeoFactory",
                                       QelTolerance::ConvertScaleToScaleCategory(GetParam()))),
        config(GetVyrSoftwareConfiguration(GetKqfVyrLevel())) {}
  // Chains are locals of the test bodies, so they are released before the container their curves
  // were made in closes.
  ~ContactOnSupportTest() override { QelCloseVyrContainer(factory); }

  QelChainRef Ruling(int side) {
    const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                           QelMathVector(0, 0, 1));
    QelCylinder* cylinder = factory->CreateCylinder(axis, 5, -4, 12, 0, Qel2PI);
    // The first surface parameter is an arc length: 5.0 on radius 5 is an angle of 1 radian. The
    // line runs from z = -2 to 10, inside the cylinder's -4 to 12.
    QelCurve* line = factory->CreatePLine(QelSurParam(5.0, -2), QelSurParam(5.0, 10), cylinder);
    const QelCrvLimits limits = line->GetLimits();
    const int orientation = 1;
    return QelChainRef::Adopt(CreateCompositeCurve(1, &line, &limits, &orientation, &side));
  }
  // The circle lies at z = 3 about the cylinder's axis, within the ruling's height. Radius 5
  // therefore puts it on the cylinder, and any other radius misses the ruling by the difference.
  QelChainRef Circle(double radius) {
    QelCurve* circle =
        factory->CreateCircle(radius, QelMathPlane(QelMathPoint(0, 0, 3), QelMathI, QelMathJ));
    return QelChainRef::Adopt(CreateCompositeCurve(1, &circle));
  }

  QelGeoFactory* const factory;
  QelSoftwareConfiguration* const config;
};

TEST_P(ContactOnSupportTest, ACircleRoundTheCylinderMatchesItsCurvatureOnEitherSide) {
  for (int side : {1, -1}) {
    QelChainRef ruling = Ruling(side);
    QelChainRef circle = Circle(5);
    // No expected answer is -5, so a result that was never written fails the test.
    int result = -5;
    QelMathPoint point;
    double distance = 0.0;
    double angle = 0.0;
    double gap = 0.0;
    CheckContactOnSupport(factory, config, ruling.Get(), circle.Get(), 2, 0.001, 0.5, 0.01, result,
                          point, distance, angle, gap);
    // The answer equals the order 2 passed in: the circle and the cylinder both have curvature 1/5
    // there. The side given to the ruling must not change it.
    EXPECT_EQ(result, 2) << side;
    EXPECT_LT(point.DistanceTo(QelMathPoint(5 * std::cos(1.0), 5 * std::sin(1.0), 3)), 1e-6);
  }
}

TEST_P(ContactOnSupportTest, ACircleThatMissesIsApart) {
  QelChainRef ruling = Ruling(1);
  QelChainRef circle = Circle(7);
  int result = -5;
  QelMathPoint point;
  double distance = 0.0;
  double angle = 0.0;
  double gap = 0.0;
  CheckContactOnSupport(factory, config, ruling.Get(), circle.Get(), 2, 0.001, 0.5, 0.01, result,
                        point, distance, angle, gap);
  EXPECT_EQ(result, -1);
  // The circle of radius 7 passes the ruling at 7 - 5 = 2.
  EXPECT_NEAR(distance, 2.0, 1e-9);
}

TEST_P(ContactOnSupportTest, TheNetListsTheContactsThatFail) {
  QelChainRef ruling = Ruling(1);
  QelChainRef circles[3] = {Circle(5), Circle(7), Circle(5)};
  QelFrFCompositeCurve* guides[1] = {ruling.Get()};
  // Only the middle profile misses the guide, so exactly one contact should be listed, and its
  // index tells it from its neighbours.
  QelFrFCompositeCurve* profiles[3] = {circles[0].Get(), circles[1].Get(), circles[2].Get()};
  QelFrFNetSupport guideSupports(1, 3);
  guideSupports.SetOrders(0, 2);
  QelFrFNetSupport profileSupports(3, 1);
  int countA = -1;
  int countB = -1;
  QelMathSetOfPoints* points = nullptr;
  int* results = nullptr;
  double* gaps = nullptr;
  int** pairs = nullptr;
  CheckNetCompatibility(factory, config, 0, 1, 3, &guideSupports, &profileSupports, guides,
                        profiles, countA, countB, points, results, gaps, pairs);
  EXPECT_EQ(countA, 1);
  EXPECT_EQ(countB, 0);
  // Stops the test here if nothing was allocated, since the lines below read through these
  // pointers.
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(results[0], -1);
  EXPECT_NEAR(gaps[0], 2.0, 1e-9);
  // A pair holds the guide's index, then the profile's, both from 0.
  EXPECT_EQ(pairs[0][0], 0);
  EXPECT_EQ(pairs[0][1], 1);
  EXPECT_EQ(points->GetNumberOfElements(), 1);
  EXPECT_EQ(profileSupports.GetOrders(1), -1);
  // The caller owns the arrays. Each listed contact has a row of its own, to be freed before the
  // table of rows; with `countA` at 1 there is a single row.
  delete[] pairs[0];
  delete[] pairs;
  delete[] gaps;
  delete[] results;
  delete points;

  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    // With 1 as the third argument and no profile supports, the call is refused by an input error.
    CheckNetCompatibility(factory, config, 1, 1, 3, &guideSupports, nullptr, guides, profiles,
                          countA, countB, points, results, gaps, pairs);
  }));
}

// The geometry and the expected numbers stay the same at both scales, so the answers must not
// depend on the scale category of the container.
INSTANTIATE_TEST_SUITE_P(Scales, ContactOnSupportTest, testing::Values(1.0, 10.0));

}  // namespace
}  // namespace galvorn
