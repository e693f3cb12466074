/*
 * Checks the container of per-curve orders and tolerances and per-node vectors that a net's
 * supports carry. Each test builds its own object, writes through the setters and reads back
 * through the getters, so no state passes between tests. Node calls take the crossing curve's
 * index first and the curve's second, the reverse of the constructor's counts. Bad indices come
 * back as nonzero codes, while non-finite tolerances throw.
 */
#include "galvorn/surface/net/net_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "galvorn/platform/base/error.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

TEST(NetSupportTest, StartsWithTheInitialValues) {
  QelFrFNetSupport support(4, 3);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(support.GetOrders(j), -1);
    EXPECT_EQ(support.GetOrdersForAdaptation(j), -1);
    const double* tolerances = support.GetTolerance(j);
    ASSERT_NE(tolerances, nullptr);
    EXPECT_EQ(tolerances[0], 0.001);
    EXPECT_EQ(tolerances[1], 0.05);
    EXPECT_EQ(tolerances[2], 0.1);
  }
  EXPECT_EQ(support.GetCaseInMono(), 2);
  EXPECT_FALSE(support.GetAdaptation() || support.GetOrdreModified() ||
               support.GetLeftFirstDerIsComputed() || support.GetRigthSecondDerIsComputed());
  // The getter does not echo the argument: 0 reads back as 1, and 4 reads back as 0.
  support.SetCaseInMono(0);
  EXPECT_EQ(support.GetCaseInMono(), 1);
  support.SetCaseInMono(4);
  EXPECT_EQ(support.GetCaseInMono(), 0);
}

TEST(NetSupportTest, OrdersOutsideTheirRangeAreStoredAsNone) {
  QelFrFNetSupport support(2, 2);
  // Orders 0 to 2 are kept and others become -1, with the setter still returning 0. Since 3
  // follows 2, reading -1 also proves that the earlier order is overwritten, not retained.
  const int cases[][2] = {{2, 2}, {3, -1}, {-2, -1}, {0, 0}, {1, 1}};
  for (const auto& [given, stored] : cases) {
    EXPECT_EQ(support.SetOrders(1, given), 0);
    EXPECT_EQ(support.GetOrders(1), stored) << given;
    EXPECT_EQ(support.SetOrdersForAdaptation(0, given), 0);
    EXPECT_EQ(support.GetOrdersForAdaptation(0), stored) << given;
  }
}

TEST(NetSupportTest, AToleranceThatIsNoNumberIsRefusedAndChangesNothing) {
  QelFrFNetSupport support(4, 3);
  ASSERT_EQ(support.SetTolerance(1, 0.1, 0.2, 0.3), 0);
  EXPECT_THROW(support.SetTolerance(1, 0.1, std::nan(""), 0.3), QelFrFOpeInputError);
  EXPECT_EQ(support.GetTolerance(1)[1], 0.2);
  // Together with the orders: neither the orders nor the finite tolerances before it are kept.
  int orders[4] = {2, 2, 2, 2};
  double t0[4] = {0.4, 0.4, 0.4, 0.4};
  double t2[4] = {0.9, 0.9, std::numeric_limits<double>::infinity(), 0.9};
  // The infinity belongs to curve 2, so a setter that stored values while checking them would
  // already have changed curves 0 and 1, the ones read below.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { support.SetOrdersAndTol(4, orders, t0, nullptr, t2); }));
  EXPECT_EQ(support.GetOrders(1), -1);
  EXPECT_EQ(support.GetTolerance(1)[0], 0.1);
  EXPECT_EQ(support.GetTolerance(0)[2], 0.1);
}

TEST(NetSupportTest, BadIndicesOnEitherSideChangeNothing) {
  QelFrFNetSupport support(4, 3);
  const QelMathVector v(1, 2, 3);
  // With four curves the valid indices are 0 to 3, so -1 and 4 lie just outside. Per-curve setters
  // answer 1 for this, node setters 2.
  for (int j : {-1, 4}) {
    EXPECT_EQ(support.SetOrders(j, 1), 1);
    EXPECT_EQ(support.SetOrdersForAdaptation(j, 1), 1);
    EXPECT_EQ(support.SetTolerance(j, 1, 1, 1), 1);
    EXPECT_EQ(support.GetOrders(j), -1);
    EXPECT_EQ(support.GetOrdersForAdaptation(j), -1);
    EXPECT_EQ(support.GetTolerance(j), nullptr);
    EXPECT_EQ(support.SetMainNormal(0, j, v), 2);
    EXPECT_EQ(support.SetMainD1(0, j, v), 2);
    EXPECT_EQ(support.SetMainD2(0, j, v), 2);
    EXPECT_EQ(support.SetMainDerivOnSupport(0, j, 0, v), 2);
    EXPECT_EQ(support.GetMainDerivOnSupport(0, j), nullptr);
    EXPECT_EQ(support.GetMainNormal(0, j).Norm(), 0.0);
  }
  for (int i : {-1, 3}) {
    EXPECT_EQ(support.SetMainNormal(i, 0, v), 1);
    EXPECT_EQ(support.SetMainDerivOnSupport(i, 0, 0, v), 1);
    EXPECT_EQ(support.GetMainD1(i, 0).Norm(), 0.0);
    EXPECT_EQ(support.GetMainD2(i, 3).Norm(), 0.0);
    EXPECT_EQ(support.GetMainDerivOnSupport(i, 1), nullptr);
  }
  // Each node has five derivative slots, 0 to 4; a slot outside them gives code 3.
  EXPECT_EQ(support.SetMainDerivOnSupport(0, 0, 5, v), 3);
  EXPECT_EQ(support.SetMainDerivOnSupport(0, 0, -1, v), 3);
  // The vector offered above is nonzero, so a refused write that landed in some other node would
  // show here as a nonzero norm.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(support.GetOrders(j), -1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(support.GetMainNormal(i, j).Norm(), 0.0);
      for (int k = 0; k < 5; ++k) EXPECT_EQ(support.GetMainDerivOnSupport(i, j)[k].Norm(), 0.0);
    }
  }
}

TEST(NetSupportTest, NodesAreKeptApart) {
  QelFrFNetSupport support(4, 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(support.SetMainNormal(i, j, QelMathVector(i, j, 1)), 0);
      // The indices are swapped relative to the normal, so D1 at node (1, 3) must read X = 3;
      // mixing up the two fields or the two indices would show.
      ASSERT_EQ(support.SetMainD1(i, j, QelMathVector(j, i, 2)), 0);
      ASSERT_EQ(support.SetMainDerivOnSupport(i, j, 4, QelMathVector(i, j, 4)), 0);
    }
  }
  EXPECT_EQ(support.GetMainNormal(2, 1).GetX(), 2.0);
  EXPECT_EQ(support.GetMainNormal(2, 1).GetY(), 1.0);
  EXPECT_EQ(support.GetMainD1(1, 3).GetX(), 3.0);
  EXPECT_EQ(support.GetMainD2(1, 3).Norm(), 0.0);
  EXPECT_EQ(support.GetMainDerivOnSupport(0, 3)[4].GetY(), 3.0);
  EXPECT_EQ(support.GetMainDerivOnSupport(0, 3)[3].Norm(), 0.0);
}

TEST(NetSupportTest, OrdersAndTolerancesTogether) {
  QelFrFNetSupport support(3, 1);
  int orders[3] = {0, 5, 2};
  double t1[3] = {0.5, 0.6, 0.7};
  EXPECT_EQ(support.SetOrdersAndTol(2, orders, nullptr, t1, nullptr), 1);
  // Null orders make the whole call a successful no-op: the 0.5 offered for curve 0 is not stored,
  // and its tolerance stays 0.05.
  EXPECT_EQ(support.SetOrdersAndTol(3, nullptr, t1, t1, t1), 0);
  EXPECT_EQ(support.GetOrders(0), -1);
  EXPECT_EQ(support.GetTolerance(0)[1], 0.05);

  // A null tolerance array leaves that tolerance as it was, here 0.001 and 0.1. The order 5 is
  // stored as -1 without failing the call.
  EXPECT_EQ(support.SetOrdersAndTol(3, orders, nullptr, t1, nullptr), 0);
  EXPECT_EQ(support.GetOrders(0), 0);
  EXPECT_EQ(support.GetOrders(1), -1);
  EXPECT_EQ(support.GetOrders(2), 2);
  EXPECT_EQ(support.GetTolerance(2)[0], 0.001);
  EXPECT_EQ(support.GetTolerance(2)[1], 0.7);
  EXPECT_EQ(support.GetTolerance(2)[2], 0.1);
}

}  // namespace
}  // namespace galvorn
