// Progress bars on many generated trees: chains of children over ranges drawn at random, some
// outside [0, 100] or falling, each leaf set at random. Every bar of the chain shows the progress
// that the composition of the clamped affine maps of its children gives, and an interrupt reaches
// a leaf from the nearest bar that holds one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "support/random.h"

namespace galvorn {
namespace {

using Bar = QelRef<QelVyrProgressBar>;

constexpr int kProgressCases = 60;

double ClampedPercent(double value) { return std::clamp(value, 0.0, 100.0); }

TEST(GeneratedProgressTest, EveryBarOfAChainShowsTheComposedProgressOfItsLeaf) {
  for (unsigned seed = 1; seed <= kProgressCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    double heard = -1;
    int heardCount = 0;
    std::vector<Bar> chain = {Bar::Adopt(new QelVyrProgressBar([&](double percent) {
      heard = percent;
      ++heardCount;
    }))};
    // Each child's clamped range, the high end never below the low one.
    std::vector<std::pair<double, double>> ranges;
    const int depth = random.Integer(1, 5);
    for (int k = 0; k < depth; ++k) {
      const double from = random.Real(-20, 110), to = random.Real(-20, 130);
      chain.push_back(Bar::Adopt(chain.back()->CreateChild(from, to)));
      const double low = ClampedPercent(from);
      ranges.emplace_back(low, std::max(low, ClampedPercent(to)));
    }
    for (int step = 0; step < 8; ++step) {
      const double done = random.Real(-1, 12), total = random.Integer(0, 3) == 0 ? 0 : 10;
      const std::vector<double> shownBefore = [&] {
        std::vector<double> shown;
        for (const Bar& bar : chain) shown.push_back(bar->GetProgress());
        return shown;
      }();
      const int heardBefore = heardCount;
      chain.back()->SetProgress(done, total);
      if (total == 0) {
        // Nothing changes, and nothing is heard.
        for (std::size_t k = 0; k < chain.size(); ++k) {
          EXPECT_EQ(chain[k]->GetProgress(), shownBefore[k]);
        }
        EXPECT_EQ(heardCount, heardBefore);
        continue;
      }
      double expected = ClampedPercent(100 * done / total);
      for (int k = depth; k >= 0; --k) {
        EXPECT_NEAR(chain[k]->GetProgress(), expected, 1e-12) << "bar " << k;
        if (k > 0) {
          const auto [low, high] = ranges[k - 1];
          expected = ClampedPercent(low + (high - low) * expected / 100);
        }
      }
      EXPECT_EQ(heardCount, heardBefore + 1);
      EXPECT_NEAR(heard, chain.front()->GetProgress(), 1e-12);
    }
    chain.back()->Complete();
    double expected = 100;
    for (int k = depth; k > 0; --k) {
      const auto [low, high] = ranges[k - 1];
      expected = low + (high - low) * expected / 100;
    }
    EXPECT_NEAR(chain.front()->GetProgress(), expected, 1e-12);
  }
}

TEST(GeneratedProgressTest, AnInterruptComesFromTheNearestBarThatHoldsOne) {
  for (unsigned seed = 1; seed <= kProgressCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    std::vector<Bar> chain = {Bar::Adopt(new QelVyrProgressBar)};
    const int depth = random.Integer(1, 5);
    for (int k = 0; k < depth; ++k) {
      chain.push_back(
          Bar::Adopt(chain.back()->CreateChild(random.Real(0, 50), random.Real(50, 100))));
    }
    // Interrupts on some bars, each noting its own number.
    int nearest = -1, fired = -1;
    for (int k = 0; k <= depth; ++k) {
      if (random.Integer(0, 2) != 0) continue;
      chain[k]->SetInterruptFunction([k, &fired] {
        fired = k;
        throw QelGeoOpInError("Interrupted", "Test");
      });
      nearest = k;
    }
    // Unchecked progress never interrupts.
    chain.back()->SetProgress(1, 2, false);
    if (nearest < 0) {
      EXPECT_NO_THROW(chain.back()->SetProgress(1, 2));
      continue;
    }
    try {
      chain.back()->SetProgress(1, 2);
      ADD_FAILURE() << "no interrupt";
    } catch (const QelGeoOpInError&) {
      EXPECT_EQ(fired, nearest);
    }
  }
}

}  // namespace
}  // namespace galvorn
