#include "galvorn/platform/numerics/continuity/local_connection.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"

namespace galvorn {
namespace {

/// The derivatives of a surface at a point: index [i][j] is d^(i+j) / du^i dv^j, up to order 3.
using Partials = std::array<std::array<QelMathVector, 4>, 4>;

/// S(u, v) = (u, v, f(u, v)) with a cubic f, at (u, v), with exact partials.
Partials Graph(double u, double v) {
  // f = 0.3 u^2 - 0.2 u v + 0.1 v^3 + 0.05 u^3 + 0.07 u^2 v
  Partials p{};
  const double f =
      0.3 * u * u - 0.2 * u * v + 0.1 * v * v * v + 0.05 * u * u * u + 0.07 * u * u * v;
  p[0][0] = {u, v, f};
  p[1][0] = {1, 0, 0.6 * u - 0.2 * v + 0.15 * u * u + 0.14 * u * v};
  p[0][1] = {0, 1, -0.2 * u + 0.3 * v * v + 0.07 * u * u};
  p[2][0] = {0, 0, 0.6 + 0.3 * u + 0.14 * v};
  p[1][1] = {0, 0, -0.2 + 0.14 * u};
  p[0][2] = {0, 0, 0.6 * v};
  p[3][0] = {0, 0, 0.3};
  p[2][1] = {0, 0, 0.14};
  p[1][2] = {0, 0, 0};
  p[0][3] = {0, 0, 0.6};
  return p;
}

/// The partials of S(a s + b t, c s + d t), by the chain rule: each derivative in s takes (a, c),
/// each in t takes (b, d).
Partials Reparametrised(const Partials& p, double a, double b, double c, double d) {
  Partials out{};
  for (int i = 0; i <= 3; ++i) {
    for (int j = 0; i + j <= 3; ++j) {
      // Expand (a Du + c Dv)^i (b Du + d Dv)^j.
      for (int k = 0; k <= i; ++k) {
        for (int l = 0; l <= j; ++l) {
          const double weight =
              std::tgamma(i + 1.0) / (std::tgamma(k + 1.0) * std::tgamma(i - k + 1.0)) *
              std::tgamma(j + 1.0) / (std::tgamma(l + 1.0) * std::tgamma(j - l + 1.0)) *
              std::pow(a, k) * std::pow(c, i - k) * std::pow(b, l) * std::pow(d, j - l);
          out[i][j] += p[k + l][i + j - k - l] * weight;
        }
      }
    }
  }
  return out;
}

QelMathSurfaceGData DataOf(const Partials& p, int mask = 15) {
  QelMathSurfaceGData data;
  data.SetDataOrder(mask);
  data.SetPoint(QelMathPoint(p[0][0]));
  data.SetFirstDerivs(p[1][0], p[0][1], 1);
  data.SetSecDerivs(p[2][0], p[1][1], p[0][2]);
  data.SetThirdDerivs(p[3][0], p[2][1], p[1][2], p[0][3]);
  return data;
}

const QelMathLocalConnectChecker kChecker(QelGetDefaultTolerance());

TEST(LocalConnection, OneSurfaceUnderTwoSkewParametrisationsConnectsToOrderThree) {
  const Partials original = Graph(0.7, -0.4);
  // The second map reverses the orientation, so the second normal opposes the first.
  for (const std::array<double, 4>& map :
       {std::array<double, 4>{1.3, 0.4, -0.2, 0.9}, std::array<double, 4>{0.5, 1.1, 1.2, -0.3}}) {
    QelMathSurfaceGData first = DataOf(original);
    const QelMathSurfaceGData second =
        DataOf(Reparametrised(original, map[0], map[1], map[2], map[3]));
    for (const QelMathVector& tangent : {QelMathVector(1, 0.2, 0.5), QelMathVector(-0.3, 1, 0)}) {
      first.SetEdgeTangent(tangent);
      double g0 = -1, g1 = -1, g2 = -1, g3 = -1, k1 = 0, k2 = 0, d1 = 0, d2 = 0;
      int flag = -1;
      ASSERT_TRUE(kChecker.ComputeG0Continuity(first, second, g0));
      ASSERT_TRUE(kChecker.ComputeG1Continuity(first, second, g1));
      ASSERT_TRUE(kChecker.ComputeG2Continuity(first, second, g2, flag, &k1, &k2));
      ASSERT_TRUE(kChecker.ComputeG3Continuity(first, second, g3, &d1, &d2));
      EXPECT_NEAR(g0, 0, 1e-9);
      EXPECT_NEAR(g1, 0, 1e-9);
      EXPECT_NEAR(g2, 0, 1e-9);
      EXPECT_NEAR(g3, 0, 1e-9);
      EXPECT_EQ(flag, 0);
      EXPECT_GT(std::abs(k1), 0.1);   // the surface is curved there
      EXPECT_GT(std::abs(d1), 1e-3);  // and its curvature changes
      const bool opposed = map[0] * map[3] - map[1] * map[2] < 0;
      EXPECT_NEAR(k2, opposed ? -k1 : k1, 1e-9);
    }
  }
}

TEST(LocalConnection, PlaneTangentToACylinderAlongARuling) {
  // The cylinder (x, 4 sin t, 4 - 4 cos t) at t = 0 touches the plane z = 0 along the x axis; its
  // normal Su x Sv points to -z, away from its axis.
  QelMathSurfaceGData plane, cylinder;
  for (QelMathSurfaceGData* data : {&plane, &cylinder}) data->SetDataOrder(7);
  plane.SetPoint({2, 0, 0});
  plane.SetFirstDerivs({1, 0, 0}, {0, 1, 0});
  plane.SetSecDerivs({}, {}, {});
  cylinder.SetPoint({2, 0, 0});
  cylinder.SetFirstDerivs({0, 4, 0}, {1, 0, 0});
  cylinder.SetSecDerivs({0, 0, 4}, {}, {});
  double error = -1;
  int flag = -1;
  EXPECT_TRUE(kChecker.ComputeG0Continuity(plane, cylinder, error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(kChecker.ComputeG1Continuity(plane, cylinder, error));
  EXPECT_NEAR(error, 0, 1e-15);

  double k1, k2;
  plane.SetEdgeTangent({3, 0, 0});  // along the ruling: the cross direction bends the cylinder
  ASSERT_TRUE(kChecker.ComputeG2Continuity(plane, cylinder, error, flag, &k1, &k2));
  EXPECT_NEAR(error, 1, 1e-12);
  EXPECT_EQ(k1, 0);
  EXPECT_NEAR(k2, -0.25, 1e-12);
  plane.SetEdgeTangent({0, -1, 0});  // across it: both are straight along the ruling
  ASSERT_TRUE(kChecker.ComputeG2Continuity(plane, cylinder, error, flag, &k1, &k2));
  EXPECT_EQ(error, 0);

  // A smaller cylinder inside, tangent along the same ruling, bends the same way at 1 / 2.
  QelMathSurfaceGData inner = cylinder;
  inner.SetFirstDerivs({0, 2, 0}, {1, 0, 0});
  inner.SetSecDerivs({0, 0, 2}, {}, {});
  cylinder.SetEdgeTangent({1, 0, 0});
  ASSERT_TRUE(kChecker.ComputeG2Continuity(cylinder, inner, error, flag, &k1, &k2));
  EXPECT_NEAR(error, 0.5, 1e-12);
  EXPECT_EQ(flag, 0);
  // Mirrored below the plane, it bends to the other side.
  QelMathSurfaceGData mirrored = inner;
  mirrored.SetFirstDerivs({0, 2, 0}, {1, 0, 0});
  mirrored.SetSecDerivs({0, 0, -2}, {}, {});
  ASSERT_TRUE(kChecker.ComputeG2Continuity(cylinder, mirrored, error, flag, &k1, &k2));
  EXPECT_NEAR(error, 1.5, 1e-12);
  EXPECT_EQ(flag, 1);
}

TEST(LocalConnection, MissingDataAnswersFalse) {
  const Partials p = Graph(0.1, 0.2);
  double error = 0;
  int flag = 0;
  const QelMathSurfaceGData full = DataOf(p);
  QelMathSurfaceGData withTangent = full;
  withTangent.SetEdgeTangent({1, 0, 0});
  EXPECT_FALSE(kChecker.ComputeG0Continuity(DataOf(p, 14), full, error));
  EXPECT_FALSE(kChecker.ComputeG1Continuity(DataOf(p, 1), full, error));
  EXPECT_FALSE(kChecker.ComputeG2Continuity(full, full, error, flag));  // no edge tangent
  EXPECT_FALSE(kChecker.ComputeG2Continuity(withTangent, DataOf(p, 3), error, flag));
  EXPECT_FALSE(kChecker.ComputeG3Continuity(withTangent, DataOf(p, 7), error));
  QelMathSurfaceGData unset;
  unset.SetDataOrder(15);
  EXPECT_FALSE(kChecker.ComputeG0Continuity(unset, full, error));
  // A degenerate point: Su and Sv parallel, and no normal given.
  QelMathSurfaceGData pinched = withTangent;
  pinched.SetFirstDerivs({1, 0, 0}, {2, 0, 0});
  EXPECT_FALSE(kChecker.ComputeG1Continuity(pinched, full, error));
  EXPECT_FALSE(kChecker.ComputeG2Continuity(pinched, full, error, flag));
  withTangent.ResetEdgeTangent();
  EXPECT_FALSE(kChecker.ComputeG2Continuity(withTangent, full, error, flag));
}

}  // namespace
}  // namespace galvorn
