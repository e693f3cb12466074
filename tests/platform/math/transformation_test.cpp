/*
 * Checks transformations in one, two and three dimensions, and the matrices beneath them, mostly
 * by applying them to points whose images are known. Points given by local coordinates in an axis
 * serve as the reference, since the same coordinates can be evaluated in the source and target
 * frames. Random frames cover general positions, and small whole numbers pin down conventions such
 * as the order of factors and of matrix entries. Singular input is expected to be reported by the
 * return value, with the previous output kept where the tests look at it.
 */
#include "galvorn/platform/math/transformation.h"

#include <gtest/gtest.h>

#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "support/matchers.h"
#include "support/random.h"

namespace galvorn {
namespace {

TEST(Transformation, CarriesOneAxisOntoAnother) {
  test::Random random;
  const QelMathAxis from = random.Axis(), to = random.Axis();
  const QelMathTransformation move(from, to);
  // A point must keep its local coordinates: (1, -2, 3) in the first axis lands on (1, -2, 3) in
  // the second.
  EXPECT_THAT(move * from.EvalPoint(1, -2, 3), IsNear(to.EvalPoint(1, -2, 3), 1e-12));
  EXPECT_THAT((move * from).EvalPoint(1, -2, 3), IsNear(to.EvalPoint(1, -2, 3), 1e-12));

  QelMathTransformation toLocal, toWorld;
  ASSERT_EQ(toLocal.SetFromAxisToOIJK(from), QelMathOK);
  ASSERT_EQ(toWorld.SetFromOIJKToAxis(from), QelMathOK);
  EXPECT_THAT(toLocal * from.EvalPoint(1, -2, 3), IsNear(QelMathPoint(1, -2, 3), 1e-12));
  EXPECT_THAT(toWorld * QelMathPoint(1, -2, 3), IsNear(from.EvalPoint(1, -2, 3), 1e-12));

  QelMathAxis flat;
  // The third direction lies in the plane of the other two, so local coordinates are not defined.
  // Both ways refuse it, although only one would need an inverse.
  flat.SetRawDirections(QelMathI, QelMathJ, {2, 3, 0});
  EXPECT_EQ(toLocal.SetFromAxisToOIJK(flat), QelMathKO);
  EXPECT_EQ(toWorld.SetFromOIJKToAxis(flat), QelMathKO);
}

TEST(Transformation, RotationsAndScalingsKeepTheirCentre) {
  const QelMathPoint center(4, 5, 6);
  const QelMathLine vertical(center, QelMathVector(0, 0, 3));
  EXPECT_THAT(QelMathTransformation(QelPIBY2, vertical) * (center + QelMathI),
              IsNear(center + QelMathJ, 1e-14));
  QelMathAxis turned;
  turned.Rotate(vertical, QelPIBY2);
  // Relative to the centre, (1, 0) is (-3, -5). A quarter turn makes that (5, -3), which lands on
  // (9, 2).
  EXPECT_THAT(turned.EvalPoint(1, 0, 0), IsNear(QelMathPoint(9, 2, 0), 1e-14));

  EXPECT_EQ(QelMathTransformation::Homothety(center, -2) * (center + QelMathK),
            QelMathPoint(4, 5, 4));
  const QelMathAxis axis = test::Random().Axis();
  // The factors act on the local coordinates of the axis, and 0 or a negative factor is accepted.
  EXPECT_THAT(QelMathTransformation::Affinity(axis, 2, 0, -3) * axis.EvalPoint(1, 1, 1),
              IsNear(axis.EvalPoint(2, 0, -3), 1e-13));
}

TEST(Transformation, ProductActsRightToLeftAndTheInverseUndoesIt) {
  test::Random random;
  const QelMathTransformation a({{2, 1, 0}, {0, 3, 1}, {1, -1, 2}}, random.Vector(5));
  const QelMathTransformation b(0.7, QelMathLine(random.Point(), random.Vector()));
  const QelMathPoint point = random.Point();
  QelMathTransformation product = a;
  product *= b;
  EXPECT_THAT(product * point, IsNear(a * (b * point), 1e-12));
  // Input and output are the same object, so the inverse must be complete before the result is
  // written.
  ASSERT_TRUE(product.Inverse(product));
  EXPECT_THAT(product * (a * (b * point)), IsNear(point, 1e-12));
}

TEST(Transformation, SingularityIsRelativeAndLeavesTheOutputAlone) {
  QelMath3x3Matrix inverse;
  EXPECT_FALSE(QelMath3x3Matrix({1, 2, 3}, {4, 5, 6}, {7, 8, 9}).Inverse(inverse));
  EXPECT_FALSE((inverse * 0).Inverse(inverse));
  // Both failures left the default matrix in place. Had the second written its input, zeros would
  // show here.
  EXPECT_EQ(inverse, QelMath3x3Matrix());
  // The determinant shrinks with the cube of the factor, to about 1e-42 times its former value, so
  // a fixed threshold on it would refuse this matrix.
  EXPECT_TRUE((inverse * 1e-14).Inverse(inverse));
  QelMath2x2Matrix planar;
  EXPECT_FALSE(QelMath2x2Matrix(1, 2, 2, 4).Inverse(planar));

  // A map that crushes everything still gives valid frames.
  const auto crush = QelMathTransformation::Homothety({1, 2, 3}, 0);
  EXPECT_NEAR((crush * QelMathPlane()).GetNormal().Norm(), 1, 1e-15);
  EXPECT_TRUE((crush * QelMathLine()).IsDegenerate());
}

TEST(Transformation, MatricesAreBuiltInTheStatedOrder) {
  EXPECT_EQ(QelMath2x2Matrix(1, 2, 3, 4).GetCoef(0, 1), 2);
  // Three vectors are taken as columns, so row 0, column 1 is the first entry of the second
  // vector. FromRows, and the four numbers of the planar matrix, go by rows.
  EXPECT_EQ(QelMath3x3Matrix({1, 2, 3}, {4, 5, 6}, {7, 8, 9}).GetCoef(0, 1), 4);
  EXPECT_EQ(QelMath3x3Matrix::FromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}).GetCoef(0, 1), 2);
  // The entry is 1 * 7, first vector by row and second by column. The other way round it would be
  // 10.
  EXPECT_EQ(QelMath3x3Matrix::TensorProduct({1, 2, 3}, {5, 7, 11}).GetCoef(0, 1), 7);
}

TEST(Transformation1D, ReproducesItsPairs) {
  // Two pairs, 1 to 10 and 3 to 4, fix the map -3x + 13.
  const QelMathTransformation1D map(1, 10, 3, 4);
  EXPECT_DOUBLE_EQ(map.Apply(1), 10);
  EXPECT_DOUBLE_EQ(map.Apply(3), 4);
  // The right factor acts first: 2 * 1 + 1 = 3, which the map sends to 4. The opposite order would
  // give 21.
  EXPECT_DOUBLE_EQ((map * QelMathTransformation1D(2, 1)).Apply(1), 4);
  // Equal sources allow no slope, so the result is the shift by 7 - 2 = 5 that honours the first
  // pair.
  EXPECT_EQ(QelMathTransformation1D(2, 7, 2, 9), QelMathTransformation1D(1, 5));
}

TEST(Transformation2D, ReproducesItsPairsAndAxes) {
  const QelMathPoint2D sources[] = {{1, 2}, {4, 1}, {2, 6}}, images[] = {{0, 1}, {-3, 2}, {5, 5}};
  QelMathTransformation2D map, inverse;
  ASSERT_EQ(map.Set(sources[0], sources[1], sources[2], images[0], images[1], images[2]),
            QelMathOK);
  // Aligned sources determine no map. The checks below use the earlier one, so this refusal must
  // not alter it.
  EXPECT_EQ(map.Set({0, 0}, {1, 1}, {3, 3}, images[0], images[1], images[2]), QelMathKO);
  ASSERT_TRUE(map.Inverse(inverse));
  for (int k = 0; k < 3; ++k) {
    EXPECT_THAT(map * sources[k], IsNear(images[k], 1e-13));
    EXPECT_THAT(inverse * images[k], IsNear(sources[k], 1e-13));
  }

  const QelMathAxis2D rightHanded({1, 1}, {0, 2}, {-1, 1}), leftHanded({5, 0}, {3, 0}, {1, -1});
  const QelMathTransformation2D mirror(rightHanded, leftHanded);
  // The axes become (0, 1), (-1, 0) and (1, 0), (0, -1). The point has local coordinates 2 and 3
  // in the first, and (5, 0) + 2 * (1, 0) + 3 * (0, -1) is (7, -3).
  EXPECT_THAT(mirror * QelMathPoint2D(-2, 3), IsNear(QelMathPoint2D(7, -3), 1e-14));
}

}  // namespace
}  // namespace galvorn
