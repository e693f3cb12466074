#include "galvorn/sweep/input/guide_parameter_difference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace galvorn {
namespace {

// The one-sided formulas are exact on quadratics and the central one on odd cubics about s, so a
// cubic tells which formula ran and with which steps.
TEST(GuideParameterDifferenceTest, FormulaFollowsThePositionInTheInterval) {
  const auto p = [](double x) { return 3.0 + 2.0 * x + 5.0 * x * x; };
  const auto dp = [](double x) { return 2.0 + 10.0 * x; };
  struct Row {
    double s;
    double tolerance;
  };
  // On [2, 12], h = 1e-3: the ends use second-order one-sided differences, the middle the central.
  for (const Row& row :
       {Row{2.0, 1e-9}, Row{2.0005, 1e-9}, Row{7.3, 1e-9}, Row{11.9995, 1e-9}, Row{12.0, 1e-9}}) {
    EXPECT_NEAR(QelDifferenceGuideParameter(p, row.s, p(row.s), 2.0, 12.0, 1e-12, true), dp(row.s),
                row.tolerance)
        << row.s;
  }
  // A value of p0 that is not p(s) shows the one-sided formula: its weight is -3 / h2.
  EXPECT_NEAR(QelDifferenceGuideParameter(p, 2.0, p(2.0) + 1e-6, 2.0, 12.0, 1e-12, true),
              dp(2.0) - 3e-6 / 2e-3, 1e-9);
  EXPECT_NEAR(QelDifferenceGuideParameter(p, 7.0, p(7.0) + 1.0, 2.0, 12.0, 1e-12, true), dp(7.0),
              1e-9);
}

TEST(GuideParameterDifferenceTest, ShortIntervalsWidenTheStep) {
  const auto p = [](double x) { return 4.0 * x; };
  const double epsilon = 1e-9;  // on [0, 1e-3] the step 1e-7 is below 1000 epsilon = 1e-6
  EXPECT_FALSE(QelDifferenceGuideParameterIsWidened(0.0, 1.0, epsilon));
  EXPECT_TRUE(QelDifferenceGuideParameterIsWidened(0.0, 1e-3, epsilon));
  // Widened on both: h = 1e-6, h2 = 2e-6, the central quotient is exact.
  EXPECT_NEAR(QelDifferenceGuideParameter(p, 5e-4, p(5e-4), 0.0, 1e-3, epsilon, true), 4.0, 1e-6);
  // Former step: h = 1e-6 but h2 keeps 2e-7, so the central quotient is ten times too large.
  EXPECT_NEAR(QelDifferenceGuideParameter(p, 5e-4, p(5e-4), 0.0, 1e-3, epsilon, false), 40.0, 1e-5);
}

}  // namespace
}  // namespace galvorn
