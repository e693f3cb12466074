#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/weighted_set_of_points.h"
#include "support/matchers.h"
#include "support/random.h"

namespace galvorn {
namespace {

constexpr double kResolution = 1e-3;

struct AffineSpace {
  explicit AffineSpace(const QelMathSetOfPoints& points) {
    points.GetAffineSpace(origin, first, second, third, dimension);
  }
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = -1;
};

TEST(AffineSpace, DimensionBearsNoiseButNotAStrayPoint) {
  test::Random random;
  for (int dimension = 0; dimension <= 3; ++dimension) {
    const QelMathAxis frame = random.Axis(1000);
    QelMathSetOfPoints points;
    for (int i = 0; i < 40; ++i) {
      QelMathVector local;
      for (int k = 0; k < dimension; ++k) local[k] = random.Real(-30, 30);
      points.AddPoint(frame.EvalPoint(local[0], local[1], local[2]) +
                      random.Vector().Normalized() * (0.3 * kResolution));
    }
    const AffineSpace space(points);
    EXPECT_EQ(space.dimension, dimension);
    EXPECT_THAT(space.first.Cross(space.second), IsNear(space.third, 1e-14));
    EXPECT_GT(space.first.Dot(points[39] - points[0]), 0);

    points[7] += frame.GetThirdDirection() * (5 * kResolution);
    EXPECT_EQ(AffineSpace(points).dimension, std::min(dimension + 1, 3));
  }
}

TEST(AffineSpace, FindsTheNormalOfALongThinStrip) {
  test::Random random;
  const QelMathAxis frame = random.Axis();
  QelMathSetOfPoints points;
  for (int i = 0; i <= 50; ++i) points.AddPoint(frame.EvalPoint(i * 2e4, random.Real(0, 0.1), 0));
  const AffineSpace space(points);
  EXPECT_EQ(space.dimension, 2);
  EXPECT_LT(space.third.Cross(frame.GetThirdDirection()).Norm(), 1e-7);
}

TEST(AffineSpace, FewPoints) {
  QelMathSetOfPoints points;
  EXPECT_EQ(AffineSpace(points).dimension, 0);
  points.AddPoint({1, 2, 3});
  const AffineSpace single(points);
  EXPECT_EQ(single.dimension, 0);
  EXPECT_EQ(single.first + single.second * 2 + single.third * 3, QelMathVector(single.origin));

  points.AddPoint({-3, 2, 6});
  EXPECT_EQ(AffineSpace(points).dimension, 1);
  EXPECT_THAT(AffineSpace(points).first, IsNear(QelMathVector(-0.8, 0, 0.6), 1e-15));
  points.AddPoint(points[0]);  // closed, so the largest component decides
  EXPECT_THAT(AffineSpace(points).first, IsNear(QelMathVector(0.8, 0, -0.6), 1e-15));
}

// Pairs of points at +-a, +-b and +-c along the axes of a frame far out, in shuffled order: their
// root mean square spreads are a, b and c times the root of 1/3, by falling value.
TEST(AffineSpace, PrincipalSpreadsAreTheRootMeanSquareDistancesAlongTheAxes) {
  test::Random random;
  const QelMathAxis frame = random.Axis(1e5);
  const double a = 7, b = 0.5, c = 3;
  QelMathSetOfPoints points;
  for (const double side : {1.0, -1.0}) {
    points.AddPoint(frame.EvalPoint(0, side * b, 0));
    points.AddPoint(frame.EvalPoint(side * a, 0, 0));
    points.AddPoint(frame.EvalPoint(0, 0, side * c));
  }
  double spreads[3];
  points.GetPrincipalSpreads(spreads);
  const double third = std::sqrt(1.0 / 3);
  EXPECT_NEAR(spreads[0], a * third, 1e-10);
  EXPECT_NEAR(spreads[1], c * third, 1e-10);
  EXPECT_NEAR(spreads[2], b * third, 1e-10);
  QelMathSetOfPoints none;
  none.GetPrincipalSpreads(spreads);
  EXPECT_EQ(spreads[0] + spreads[1] + spreads[2], 0);
}

// Points of uneven whole weights, spread unevenly in a frame far out, against the plain set that
// repeats each point as many times as its weight: the same mean, axes and spreads. A weight that
// is not positive leaves its point out, and no point gives zero spreads.
TEST(AffineSpace, WeightedPointsAreThePointsRepeatedByTheirWeights) {
  test::Random random;
  const QelMathAxis frame = random.Axis(1e5);
  QelMathWeightedSetOfPoints weighted;
  QelMathSetOfPoints repeated;
  for (int i = 0; i < 9; ++i) {
    const QelMathPoint point =
        frame.EvalPoint(7 * std::cos(1.3 * i), 2 * std::sin(0.7 * i) + 0.3 * i, 0.8 * std::cos(i));
    const int weight = 1 + (i * 5) % 4;
    weighted.AddPoint(point, weight);
    for (int k = 0; k < weight; ++k) repeated.AddPoint(point);
  }
  weighted.AddPoint(frame.EvalPoint(50, 50, 50), 0);
  weighted.AddPoint(frame.EvalPoint(-50, 50, 50), -1);
  EXPECT_EQ(weighted.GetPoints().GetNumberOfElements(), 9);

  QelMathPoint origin[2];
  QelMathVector first[2], second[2], third[2];
  int dimension[2];
  weighted.GetAffineSpace(QelGetDefaultTolerance(), origin[0], first[0], second[0], third[0],
                          dimension[0]);
  repeated.GetAffineSpace(QelGetDefaultTolerance(), origin[1], first[1], second[1], third[1],
                          dimension[1]);
  EXPECT_THAT(origin[0], IsNear(origin[1], 1e-10));
  EXPECT_EQ(dimension[0], 3);
  EXPECT_EQ(dimension[1], 3);
  for (const auto* axis : {first, second, third}) {
    EXPECT_THAT(axis[0], IsNear(axis[1], 1e-12));
  }
  double spreads[2][3];
  weighted.GetPrincipalSpreads(spreads[0]);
  repeated.GetPrincipalSpreads(spreads[1]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(spreads[0][k], spreads[1][k], 1e-12);
  EXPECT_GT(spreads[0][2], 0.1);

  QelMathWeightedSetOfPoints none;
  none.GetPrincipalSpreads(spreads[0]);
  EXPECT_EQ(spreads[0][0] + spreads[0][1] + spreads[0][2], 0);
}

class FindCircle : public testing::Test {
 protected:
  /// Fits samples of (a cos t, b sin t, 0) in the frame, each moved radially and out of the plane
  /// by alternating amounts. They are stored behind a leading coordinate, in the order z, x, y.
  bool Fit(double a, double b, double span, double radialNoise = 0, double planeNoise = 0) {
    QelMathSetOfPointsND points(4);
    for (int i = 0; i < kCount; ++i) {
      const double t = span * i / kCount, side = i % 2 ? 1 : -1;
      const QelMathPoint point =
          frame.EvalPoint((a + side * radialNoise) * std::cos(t),
                          (b + side * radialNoise) * std::sin(t), side * planeNoise);
      const double coordinates[] = {t, point[2], point[0], point[1]};
      points.AddPoint(coordinates);
    }
    return points.FindCircle(2, 3, 1, 0.01, 0.2, QelGetDefaultTolerance(), radius, center, p, q);
  }

  static constexpr int kCount = 24;
  const QelMathAxis frame = test::Random().Axis(200);
  double radius = 0;
  QelMathPoint center;
  QelMathVector p, q;
};

TEST_F(FindCircle, RecoversAShortTiltedArcInEitherSense) {
  for (const double sense : {1.0, -1.0}) {
    ASSERT_TRUE(Fit(50, 50, sense * 20 * QelDegreeToRadian));
    EXPECT_NEAR(radius, 50, 1e-7);
    EXPECT_THAT(center, IsNear(frame.GetOrigin(), 1e-7));
    EXPECT_THAT(p, IsNear(frame.GetFirstDirection(), 1e-9));
    EXPECT_THAT(q, IsNear(frame.GetSecondDirection() * sense, 1e-9));
  }
}

TEST_F(FindCircle, MinimisesTrueDistances) {
  // An algebraic fit alone gives sqrt(5^2 + 0.1^2).
  ASSERT_TRUE(Fit(5, 5, Qel2PI, 0.1));
  EXPECT_NEAR(radius, 5, 1e-9);
}

TEST_F(FindCircle, RefusesWhatIsNotACircle) {
  EXPECT_FALSE(Fit(50, 48, Qel2PI));
  EXPECT_FALSE(Fit(50, 0, 2));
  EXPECT_FALSE(Fit(50, 50, 2, 0, 0.05));
}

}  // namespace
}  // namespace galvorn
