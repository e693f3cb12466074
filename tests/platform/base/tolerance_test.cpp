/*
 * Checks that each scale has a tolerance object of its own, found by scale or by category, and
 * that bad scales and categories are refused.
 */
#include "galvorn/platform/base/tolerance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "galvorn/platform/base/error.h"

namespace galvorn {
namespace {

TEST(Tolerance, ThereIsOneForEachScale) {
  EXPECT_EQ(ConvertScaleToScaleCategory(1.0), 3);
  EXPECT_EQ(GetIsolatedScaledQelTolerance(3), &QelGetDefaultTolerance());
  EXPECT_FALSE(QelTolerance_IsScaleNeeded(QelGetDefaultTolerance()));

  const QelTolerance& tripled = QelGetScaledTolerance(3.0);
  // Addresses are compared, so even the next double above 3 must have its own object.
  EXPECT_NE(&QelGetScaledTolerance(std::nextafter(3.0, 4.0)), &tripled);
  EXPECT_EQ(GetIsolatedScaledQelTolerance(ConvertScaleToScaleCategory(3.0)), &tripled);
  // Lengths grow with the scale and curvatures shrink: 0.001 * 3 against 0.001 / 3.
  EXPECT_DOUBLE_EQ(tripled.GetResolution(), 0.003);
  EXPECT_DOUBLE_EQ(tripled.GetCurvatureResolution(), 0.001 / 3);
  EXPECT_DOUBLE_EQ(tripled.GetSquaredZeroLength(), std::pow(tripled.GetZeroLength(), 2));
}

TEST(Tolerance, RefusesBadScalesAndCategories) {
  for (double scale : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    EXPECT_THROW(ConvertScaleToScaleCategory(scale), QelInputError) << scale;
  }
  for (int category : {-1, 2, 100000}) {
    EXPECT_THROW(GetIsolatedScaledQelTolerance(category), QelInputError) << category;
  }
}

}  // namespace
}  // namespace galvorn
