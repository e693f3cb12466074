/*
 * Checks small planar value types and a nearest-point search, mostly at their edge cases:
 * directions from zero or tiny vectors, boxes that are empty or get a malformed range, and
 * searches with ties or no points. The tests share no state and need no fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "galvorn/platform/math/interval_2d.h"
#include "galvorn/platform/math/nearest_point.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {
namespace {

TEST(Direction2D, EveryWayOfSettingItNormalises) {
  EXPECT_EQ(QelMathDirection2D(), QelMathVector2D(1, 0));
  EXPECT_EQ(QelMathDirection2D(0, 0), QelMathVector2D(1, 0));
  EXPECT_EQ(QelMathDirection2D(QelMathVector2D(0, -4)), QelMathVector2D(0, -1));

  QelMathDirection2D direction;
  // A vector of length 5e-100 still has a direction, (3 / 5, -4 / 5); only the exact zero vector
  // below falls back to (1, 0).
  direction.SetCoord(3e-100, -4e-100);
  EXPECT_NEAR(direction.GetX(), 0.6, 1e-15);
  EXPECT_NEAR(direction.GetY(), -0.8, 1e-15);
  direction = QelMathVector2D(-5, 12);
  EXPECT_NEAR(direction.Norm(), 1, 1e-15);
  EXPECT_NEAR(direction.GetY(), 12.0 / 13, 1e-15);
  direction.SetCoord(0, 0);
  EXPECT_EQ(direction, QelMathVector2D(1, 0));

  const QelMathDirection2D opposite = -QelMathDirection2D(1, 1);
  EXPECT_EQ(opposite.GetX(), -QelMathDirection2D(1, 1).GetX());
  // Subtracting directions gives a plain vector, here of length sqrt(2), not a normalised one.
  EXPECT_EQ((QelMathDirection2D(1, 0) - QelMathDirection2D(0, 1)), QelMathVector2D(1, -1));
}

TEST(Interval2D, EmptyIsNeutralAndBoundsComeInConstructorOrder) {
  QelMathInterval2D box;
  EXPECT_TRUE(box.IsEmpty());
  box.AddInside(QelMathInterval2D());
  EXPECT_TRUE(box.IsEmpty());

  box.AddInside(QelMathPoint2D(2, -3));
  EXPECT_FALSE(box.IsEmpty());
  // The union is taken per coordinate: u grows from [2, 2] to [-1, 2] and v from [-3, -3] to [-3,
  // 9], and the next point raises v to 11.
  box.AddInside(QelMathInterval2D(QelMathInterval(-1, 0.5), QelMathInterval(4, 9)));
  box.AddInside(QelMathPoint2D(1, 11));
  double uMin, uMax, vMin, vMax;
  box.GetExtremities(uMin, uMax, vMin, vMax);
  EXPECT_EQ(uMin, -1);
  EXPECT_EQ(uMax, 2);
  EXPECT_EQ(vMin, -3);
  EXPECT_EQ(vMax, 11);
  EXPECT_EQ(box.GetFirstInterval(), QelMathInterval(-1, 2));
  EXPECT_EQ(box.GetSecondInterval(), QelMathInterval(-3, 11));

  // A reversed or NaN range makes an empty box, which changes nothing when added.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first box is reversed in u, the second has a NaN in v. One bad range is enough to make the
  // whole box empty.
  for (const QelMathInterval2D& empty :
       {QelMathInterval2D(1, 0, 0, 1), QelMathInterval2D(0, 1, nan, 1)}) {
    EXPECT_TRUE(empty.IsEmpty());
    QelMathInterval2D grown = box;
    grown.AddInside(empty);
    EXPECT_EQ(grown.GetFirstInterval(), box.GetFirstInterval());
    EXPECT_EQ(grown.GetSecondInterval(), box.GetSecondInterval());
  }
}

TEST(NearestPointIndex, FirstOfEquallyNearPointsWins) {
  const QelMathPoint points[] = {{5, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {1, 1, 0}, {0, 0, 9}};
  EXPECT_EQ(QelMathNearestPointIndex({0, 1, 0}, points, 5), 1);
  EXPECT_EQ(QelMathNearestPointIndex({-0.9, 1, 0}, points, 5), 2);
  EXPECT_EQ(QelMathNearestPointIndex({0, 0, 100}, points, 5), 4);
  // A count of 4 leaves out the last point, so 1 and 3 tie and the lower index wins. With a count
  // of 0 the result is -1 and the array may be null.
  EXPECT_EQ(QelMathNearestPointIndex({0, 0, 100}, points, 4), 1);
  EXPECT_EQ(QelMathNearestPointIndex({0, 0, 0}, points, 0), -1);
  EXPECT_EQ(QelMathNearestPointIndex({0, 0, 0}, nullptr, 0), -1);
}

}  // namespace
}  // namespace galvorn
