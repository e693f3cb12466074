#include "galvorn/surface/net/parameter_ordering.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class ParameterOrderingTest : public GeometryTest {
 protected:
  /// Lines y = 10 k from x = 0 to 100, each of two segments with the joint at x = 30 + k.
  void MakeLines(int count) {
    for (int k = 0; k < count; ++k) {
      const double y = 10.0 * k;
      chains.push_back(
          sample_chains::Polyline(factory, config, {{0, y, 1}, {30.0 + k, y, 1}, {100, y, 1}}));
      curves.push_back(chains.back().Get());
    }
  }

  /// The ranks of items given by their x on every chain, or by one x a chain.
  std::vector<int> Ranks(const std::vector<std::vector<double>>& xs) {
    const int m = static_cast<int>(xs.size());
    const int n = static_cast<int>(curves.size());
    std::vector<std::vector<QelFrFCCvParam>> rows(m, std::vector<QelFrFCCvParam>(n));
    std::vector<QelFrFCCvParam*> positions;
    for (int j = 0; j < m; ++j) {
      for (int i = 0; i < n; ++i) {
        const double x = xs[j].size() == 1 ? xs[j][0] : xs[j][i];
        EXPECT_EQ(curves[i]->GetParamFromLength(x, rows[j][i]), 0);
      }
      positions.push_back(rows[j].data());
    }
    std::unique_ptr<QelFrFCcvParamOrdering> ordering(
        QelFrFCreateCcvParamOrdering(n, curves.data(), m, positions.data()));
    std::vector<int> ranks;
    for (int j = 0; j < m; ++j) ranks.push_back(ordering->GetRank(j));
    ordering->Run();  // does nothing
    for (int j = 0; j < m; ++j) EXPECT_EQ(ordering->GetRank(j), ranks[j]);
    QelReportCounter reports;
    EXPECT_EQ(ordering->GetRank(m), 0);
    EXPECT_EQ(ordering->GetRank(-1), 0);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
    return ranks;
  }

  std::vector<QelChainRef> chains;
  std::vector<QelFrFCompositeCurve*> curves;
};

TEST_F(ParameterOrderingTest, ItemsFollowTheirPositions) {
  MakeLines(3);
  EXPECT_EQ(Ranks({{80}, {20}, {50}}), (std::vector<int>{2, 0, 1}));
  // A position on a joint of the chains orders as any other.
  EXPECT_EQ(Ranks({{31, 31, 31}, {30, 30, 30}, {99, 0, 50}}), (std::vector<int>{1, 0, 2}));
  // Equal everywhere: each meeting swaps, so they end reversed.
  EXPECT_EQ(Ranks({{40}, {40}, {40}}), (std::vector<int>{2, 1, 0}));
}

TEST_F(ParameterOrderingTest, TheClosingPointOfAClosedChainIsDecidedElsewhere) {
  MakeLines(2);
  chains[0]->SetClosed(1);
  // Item 0 is at the start of the closed chain, so only chain 1 places it, after item 1.
  EXPECT_EQ(Ranks({{0, 70}, {10, 10}, {90, 90}}), (std::vector<int>{1, 0, 2}));
}

}  // namespace
}  // namespace galvorn
