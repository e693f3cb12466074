/*
 * Checks the record that holds two points and a deviation: reading it answers 1 with zeros while
 * it is unset and 0 with the stored values afterwards.
 */
#include <gtest/gtest.h>

#include <utility>

#include "galvorn/platform/math/point.h"
#include "galvorn/surface/fillet/curvature_helpers.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/error.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/section_evaluator.h"
#include "galvorn/surface/fillet/section_least_squares.h"
#include "galvorn/surface/fillet/topological_utilities.h"

namespace galvorn {
namespace {

TEST(FilletDeviationRecord, IsUnsetUntilAPositionIsStoredAndComparesByIdentity) {
  QelFrFFSFilletDevInfo record;
  // The nines differ from the expected zeros, so the checks prove that an unset record overwrites
  // its outputs.
  QelMathPoint first(9, 9, 9), second(9, 9, 9);
  double deviation = 9;
  EXPECT_EQ(record.GetPosition(first, second, deviation), 1);
  EXPECT_EQ(first, QelMathPoint(0, 0, 0));
  EXPECT_EQ(second, QelMathPoint(0, 0, 0));
  EXPECT_EQ(deviation, 0.0);

  record.SetPosition(QelMathPoint(1, 2, 3), QelMathPoint(4, 5, 6), 0.25);
  const QelFrFFSFilletDevInfo copy = record;
  // Reading through pointers to const shows that the getter works on const records, and that a
  // copy carries the values.
  for (const QelFrFFSFilletDevInfo* each : {&std::as_const(record), &copy}) {
    EXPECT_EQ(each->GetPosition(first, second, deviation), 0);
    EXPECT_EQ(first, QelMathPoint(1, 2, 3));
    EXPECT_EQ(second, QelMathPoint(4, 5, 6));
    EXPECT_EQ(deviation, 0.25);
  }
  // The contents are equal here, so the operators must go by the object itself.
  EXPECT_TRUE(record != copy);
  EXPECT_TRUE(record == record);
}

}  // namespace
}  // namespace galvorn
