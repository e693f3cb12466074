/*
 * Checks a modulation function f(w) and its derivatives in w, u and v against closed values and
 * central differences. The end slopes reach it either directly as two scales or through scales
 * combined with a pair of distances, and in both cases the magnitudes are set first. Outside [0,
 * 1] the tests expect a straight line, the polynomial itself or the identity, depending on the
 * magnitudes.
 */
#include "galvorn/deformation/modulation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace galvorn {
namespace {

double F(const QelTkvModParam& modulation, double w) {
  double f = 0, fw = 0;
  modulation.evalModParam(w, f, fw);
  return f;
}

TEST(ModulationTest, ScalesFixTheEndSlopesAndTheContinuation) {
  QelTkvModParam modulation;
  modulation.SetMagnitudes(1, 1);
  modulation.SetModPolByScales(2, 0.5, 1, 0);
  double f = 0, fw = 0;
  modulation.evalModParam(0, f, fw);
  EXPECT_NEAR(f, 0, 1e-12);
  EXPECT_NEAR(fw, 2, 1e-12);
  modulation.evalModParam(1, f, fw);
  EXPECT_NEAR(f, 1, 1e-12);
  EXPECT_NEAR(fw, 0.5, 1e-12);
  EXPECT_NEAR(F(modulation, -1), -2, 1e-12);
  EXPECT_NEAR(F(modulation, 3), 2, 1e-12);  // 1 + 2 x 0.5

  // f' in w, and fu = df/ds1 ds1/du with ds1/du = 1, against central differences.
  for (double w : {0.13, 0.5, 0.71, 0.96}) {
    // A central difference errs by about h squared, 1e-10 here, and rounding adds roughly 1e-11,
    // so the 1e-6 bound leaves ample room. Even 0.96 + h stays inside [0, 1], so no difference
    // straddles a change of formula.
    const double h = 1e-5;
    double fu = 0, fv = 0;
    modulation.evalModParam(w, f, fw, &fu, &fv);
    EXPECT_NEAR(fw, (F(modulation, w + h) - F(modulation, w - h)) / (2 * h), 1e-6) << w;
    QelTkvModParam plus, minus;
    plus.SetMagnitudes(1, 1), minus.SetMagnitudes(1, 1);
    plus.SetModPolByScales(2 + h, 0.5, 0, 0);
    minus.SetModPolByScales(2 - h, 0.5, 0, 0);
    EXPECT_NEAR(fu, (F(plus, w) - F(minus, w)) / (2 * h), 1e-6) << w;
    EXPECT_EQ(fv, 0);
  }
}

TEST(ModulationTest, ScaleDerivativesFollowTheRatioOfTwoDistances) {
  // Effective scales rho s with rho = |x1| / |x2|; the derivatives come by the quotient rule.
  QelTkvModParam modulation;
  // Here rho = 3/4, so the effective scales are 1.125 and 0.525. Its u derivative is (0.6 x 4 + 3
  // x 0.2) / 16 = 0.1875 and its v derivative (0.1 x 4 - 3 x 0.3) / 16 = -0.03125.
  modulation.SetMagnitudes(2, 1);
  modulation.SetScales(1.5, 0.7);
  const double x1 = 3, x2 = 4, x1u = 0.6, x2u = -0.2, x1v = 0.1, x2v = 0.3;
  modulation.SetModPolynomials(x1, x2, &x1u, &x2u, &x1v, &x2v);
  const auto at = [&](double a, double b, double w) {
    QelTkvModParam other;
    other.SetMagnitudes(2, 1);
    other.SetScales(1.5, 0.7);
    other.SetModPolynomials(a, b, nullptr, nullptr, nullptr, nullptr);
    return F(other, w);
  };
  const double h = 1e-6;
  for (double w : {0.2, 0.55, 0.9}) {
    double f = 0, fw = 0, fu = 0, fv = 0;
    modulation.evalModParam(w, f, fw, &fu, &fv);
    EXPECT_NEAR(f, at(x1, x2, w), 1e-13);
    const double du =
        (at(x1 + h * x1u, x2 + h * x2u, w) - at(x1 - h * x1u, x2 - h * x2u, w)) / (2 * h);
    const double dv =
        (at(x1 + h * x1v, x2 + h * x2v, w) - at(x1 - h * x1v, x2 - h * x2v, w)) / (2 * h);
    EXPECT_NEAR(fu, du, 1e-6) << w;
    EXPECT_NEAR(fv, dv, 1e-6) << w;
  }
}

TEST(ModulationTest, IdentityCases) {
  // Magnitudes 0 must make the scales 3 and 0.2 irrelevant, and a null x2, for which no ratio
  // exists, must fall back to f = w.
  struct Case {
    const char* name;
    int m1, m2;
    double s1, s2, x1, x2;
  } cases[] = {{"magnitudes 0", 0, 0, 3, 0.2, 1, 1},
               {"equal unit slopes", 1, 1, 1, 1, 1, 1},
               {"null second distance", 2, 1, 3, 0.2, 1, 0}};
  for (const Case& c : cases) {
    QelTkvModParam modulation;
    modulation.SetMagnitudes(c.m1, c.m2);
    modulation.SetScales(c.s1, c.s2);
    modulation.SetModPolynomials(c.x1, c.x2, nullptr, nullptr, nullptr, nullptr);
    for (double w : {-0.5, 0.0, 0.3, 1.0, 1.7}) {
      // Only the middle case has m1 = 1, so it is checked at 0, 0.3 and 1; the other two must
      // return w beyond the ends as well.
      if (c.m1 == 1 && (w < 0 || w > 1)) continue;
      double f = 0, fw = 0;
      modulation.evalModParam(w, f, fw);
      EXPECT_NEAR(f, w, 1e-13) << c.name << " " << w;
      EXPECT_NEAR(fw, 1, 1e-12) << c.name << " " << w;
    }
  }
}

TEST(ModulationTest, OneSidedMagnitudeContinuesOnlyThatSide) {
  QelTkvModParam modulation;
  modulation.SetMagnitudes(1, 0);
  modulation.SetModPolByScales(3, 0, 0, 0);
  // Below 0 the straight line of slope 3; above 1 the polynomial P, Q itself, which the root
  // search continues.
  EXPECT_NEAR(F(modulation, -0.5), -1.5, 1e-12);
  const double above = F(modulation, 1.2);
  double f = 0, fw = 0;
  modulation.evalModParam(1.2, f, fw);
  EXPECT_NEAR(f, above, 0);
  EXPECT_GT(std::fabs(above - 1.2 * 1), 1e-6);  // not the identity's continuation
  EXPECT_NEAR(F(modulation, 0.999999), F(modulation, 1.000001), 1e-5);  // continuous at 1
}

}  // namespace
}  // namespace galvorn
