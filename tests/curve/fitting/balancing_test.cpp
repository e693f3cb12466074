/*
 * Runs the balancing of a rising list of parameters and checks the outcome by measuring the gaps
 * between neighbours independently. A test creates a balancing, runs it, takes the array it hands
 * over and compares that with the input or with a limit on the ratio of neighbouring gaps. The
 * reported maximum ratio is held against the same measure or a known value.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/balancing.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using BalancingTest = GeometryTest;

// Takes the larger of right gap over left gap and its inverse at each inner parameter, so the
// answer is at least 1. The values must rise strictly, or a gap of zero becomes a divisor. Gaps 1,
// 1, 1, 7, 1, 19 give 19.
double LargestRatio(const std::vector<double>& x) {
  double ratio = 1;
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    const double r = (x[i + 1] - x[i]) / (x[i] - x[i - 1]);
    ratio = std::max({ratio, r, 1 / r});
  }
  return ratio;
}

// GetResult hands over an array made with new[], so it is copied and deleted here.
std::vector<double> TakeResult(QelQBalancing& balancing) {
  int count = 0;
  double* result = balancing.GetResult(&count);
  std::vector<double> values(result, result + count);
  delete[] result;
  return values;
}

TEST_F(BalancingTest, GradesUnevenParametersToTheTargetRatio) {
  const std::vector<double> params = {0, 1, 2, 3, 10, 11, 30};
  std::unique_ptr<QelQBalancing> balancing(QelCreateQBalancing(
      factory, config, 1.5, params.data(), 7, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(TakeResult(*balancing), params) << "before a run, the input";
  EXPECT_EQ(balancing->Run(), 0);
  const std::vector<double> result = TakeResult(*balancing);
  EXPECT_EQ(result.front(), 0);
  EXPECT_EQ(result.back(), 30);
  EXPECT_TRUE(std::is_sorted(result.begin(), result.end()));
  EXPECT_LE(LargestRatio(result), 1.5 + 1e-9);
  EXPECT_NEAR(balancing->GetMaxRatio(), LargestRatio(result), 1e-12);
  EXPECT_NEAR(balancing->GetMaxRatio(), 1.33, 0.01);
}

TEST_F(BalancingTest, KeepsWhatNeedsNoBalancing) {
  struct Case {
    std::vector<double> params;
    double ratio;
  };
  // Two parameters leave a single gap and ratio 1; gaps 1, 1.2 and 1.3 peak at 1.2, below the
  // target 1.5.
  const Case cases[] = {{{0, 2}, 1}, {{-1, 0.5, 2}, 1}, {{0, 1, 2.2, 3.5}, 1.2}};
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.params.size());
    std::unique_ptr<QelQBalancing> balancing(
        QelCreateQBalancing(1.5, c.params.data(), n, nullptr, 0, nullptr, 0, nullptr, nullptr));
    balancing->Run();
    EXPECT_EQ(TakeResult(*balancing), c.params);
    EXPECT_NEAR(balancing->GetMaxRatio(), c.ratio, 1e-12);
  }
}

TEST_F(BalancingTest, ATargetOfOneKeepsTheInput) {
  const std::vector<double> params = {0, 1, 2, 3, 10, 11, 30};
  std::unique_ptr<QelQBalancing> balancing(
      QelCreateQBalancing(1.0, params.data(), 7, nullptr, 0, nullptr, 0, nullptr, nullptr));
  balancing->Run();
  EXPECT_EQ(TakeResult(*balancing), params);
  EXPECT_NEAR(balancing->GetMaxRatio(), 19, 1e-12);
}

TEST_F(BalancingTest, AConstraintThatTheFirstStepBreaksKeepsTheInput) {
  const std::vector<double> params = {0, 1, 2, 3, 10, 11, 30};
  const int constrained[] = {4};
  const double none[] = {0};
  std::unique_ptr<QelQBalancing> balancing(
      QelCreateQBalancing(1.5, params.data(), 7, nullptr, 0, constrained, 1, none, none));
  balancing->Run();
  EXPECT_EQ(TakeResult(*balancing), params);

  // A run after the result was handed over fills a new array.
  balancing->Run();
  EXPECT_EQ(TakeResult(*balancing), params);
}

}  // namespace
}  // namespace galvorn
