/*
 * Surfaces are described by three coordinate functions made of sine terms, whose derivatives up to
 * the third order are exact. The unit normal and its derivatives are compared with central
 * differences on a torus and with known geometry at the pole of a sphere, and the curvature with
 * that of the sphere. The last two tests turn to functions that supply only values, and check
 * where the base classes take their difference samples near the limits of a domain.
 */
#include "galvorn/platform/numerics/function/normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/numerics/function/curve_function.h"
#include "support/functions.h"
#include "support/matchers.h"

namespace galvorn {
namespace {

/// The sum of terms a sin(p u + q v + phase), with exact derivatives.
class Waves : public QelMathFunctionXY {
 public:
  struct Term {
    double a, p, q, phase;
  };
  Waves(std::initializer_list<Term> terms) : _Terms(terms) {}

  using QelMathFunctionXY::Eval;
  // The using-declaration above keeps the base's Eval with output pointers callable on a Waves
  // object; this override alone would hide it.
  double Eval(double u, double v) const override { return At(u, v, 0, 0); }
  double EvalFirstDerivX(double u, double v) const override { return At(u, v, 1, 0); }
  double EvalFirstDerivY(double u, double v) const override { return At(u, v, 0, 1); }
  double EvalSecondDerivXX(double u, double v) const override { return At(u, v, 2, 0); }
  double EvalSecondDerivXY(double u, double v) const override { return At(u, v, 1, 1); }
  double EvalSecondDerivYY(double u, double v) const override { return At(u, v, 0, 2); }
  double EvalThirdDerivXXX(double u, double v) const override { return At(u, v, 3, 0); }
  double EvalThirdDerivXXY(double u, double v) const override { return At(u, v, 2, 1); }
  double EvalThirdDerivXYY(double u, double v) const override { return At(u, v, 1, 2); }
  double EvalThirdDerivYYY(double u, double v) const override { return At(u, v, 0, 3); }

 private:
  // Each derivative brings down a factor p or q and advances the sine by a quarter turn, so one
  // formula serves all orders. The term 2 sin(3 u) with i = 1 becomes 6 sin(3 u + pi/2) = 6 cos(3
  // u). Since pow(0, 0) is 1, a term with p = 0 keeps its value and vanishes only from derivatives
  // in u.
  double At(double u, double v, int i, int j) const {
    double sum = 0;
    for (const Term& t : _Terms) {
      sum += t.a * std::pow(t.p, i) * std::pow(t.q, j) *
             std::sin(t.p * u + t.q * v + t.phase + (i + j) * QelPIBY2);
    }
    return sum;
  }
  std::vector<Term> _Terms;
};

// The sphere of radius 2, by longitude and latitude.
const Waves kSphereX{{1, 1, 1, QelPIBY2}, {1, 1, -1, QelPIBY2}};
// Products are written as sums: sin(u + v) + sin(u - v) = 2 sin u cos v. The x coordinate does the
// same with cosines.
const Waves kSphereY{{1, 1, 1, 0}, {1, 1, -1, 0}};
const Waves kSphereZ{{2, 0, 1, 0}};

TEST(Normal, DerivativesMatchDifferencesOnASkewedTorus) {
  // This is x = 5 cos u + 2 cos u cos v + 0.7 sin v, with 4 instead of 5 in y and a tilt in z, so
  // no symmetry hides a wrong term.
  const Waves x{{5, 1, 0, QelPIBY2}, {1, 1, 1, QelPIBY2}, {1, 1, -1, QelPIBY2}, {0.7, 0, 1, 0}};
  const Waves y{{4, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, -1, 0}};
  const Waves z{{2, 0, 1, 0}, {0.4, 1, 0, 0.3}};
  const QelMathNormal normal(&x, &y, &z);
  // The second differences divide by h * h = 1e-8, so a much smaller step would let rounding swamp
  // the bound of 1e-6.
  const double u = 0.7, v = 1.1, h = 1e-4;
  // EXPECT_TRUE is needed here because ASSERT_TRUE returns without a value and cannot be used in a
  // lambda that returns one.
  const auto at = [&](int i, int j) {
    QelMathVector n;
    EXPECT_TRUE(normal.EvalNormal(n, u + i * h, v + j * h));
    return n;
  };
  QelMathVector n, nu, nv, nuu, nuv, nvv;
  ASSERT_TRUE(normal.EvalNormalAndDeriv(n, nu, nv, nuu, nuv, nvv, u, v));
  EXPECT_THAT(nu, IsNear((at(1, 0) - at(-1, 0)) / (2 * h), 1e-6));
  EXPECT_THAT(nv, IsNear((at(0, 1) - at(0, -1)) / (2 * h), 1e-6));
  EXPECT_THAT(nuu, IsNear((at(1, 0) - 2 * n + at(-1, 0)) / (h * h), 1e-6));
  EXPECT_THAT(nvv, IsNear((at(0, 1) - 2 * n + at(0, -1)) / (h * h), 1e-6));
  EXPECT_THAT(nuv, IsNear((at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * h * h), 1e-6));
}

TEST(Normal, APoleNeedsTheDomainCentre) {
  QelMathNormal normal(&kSphereX, &kSphereY, &kSphereZ);
  QelMathVector n, nu, nv;
  // At latitude -pi/2 the derivative in u is zero, so the cross product of the tangents gives no
  // direction. The call reports false and leaves (1, 0, 0) in n.
  EXPECT_FALSE(normal.EvalNormalAndDeriv(n, nu, nv, 0.4, -QelPIBY2));
  EXPECT_EQ(n, QelMathVector(1, 0, 0));
  normal.SetDomainCenter(1, 0);
  EXPECT_TRUE(normal.EvalNormal(n, 0.4, -QelPIBY2));
  EXPECT_THAT(n, IsNear(QelMathVector(0, 0, -1), 1e-12));
  EXPECT_TRUE(normal.EvalNormalAndDeriv(n, nu, nv, 0.4, -QelPIBY2));
  // The outward normal is (cos u cos v, sin u cos v, sin v); its derivative in v at v = -pi/2 is
  // (cos u, sin u, 0).
  EXPECT_THAT(nv, IsNear(QelMathVector(std::cos(0.4), std::sin(0.4), 0), 1e-3));
}

TEST(SurfaceCurvature, IsThatOfASphere) {
  const std::unique_ptr<QelMathFunctionXY> curvature(
      CreateSurfaceCurvatureFunction(&kSphereX, &kSphereY, &kSphereZ));
  // A sphere of radius 2 has the curvature 1 / 2^2 everywhere.
  EXPECT_NEAR(curvature->Eval(0.3, 0.9), 0.25, 1e-14);
}

TEST(FunctionXY, DefaultDifferencesStayInTheDomain) {
  const Waves exact{{1, 1.3, -0.6, 0.2}};
  // One sample outside the domain yields NaN, which spreads into the difference and fails
  // EXPECT_NEAR.
  FormulaXY f([&](double x, double y) { return x < 0 || y > 1 ? NAN : exact.Eval(x, y); });
  f.SetDomain({0, 1}, {0, 1});
  // x = 0 gives y = 1, a corner where both variables sit on a limit; x = 0.4 gives an inner point.
  for (const double x : {0.0, 0.4}) {
    const double y = 1 - x;
    double got[6], expected[6];
    f.Eval(x, y, 7, got, got + 1, got + 2, got + 3, got + 4, got + 5);
    exact.Eval(x, y, 7, expected, expected + 1, expected + 2, expected + 3, expected + 4,
               expected + 5);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], expected[i], i < 3 ? 1e-9 : 1e-5) << i;
    EXPECT_NEAR(f.EvalThirdDerivXXX(x, y), exact.EvalThirdDerivXXX(x, y), 1e-2);
    EXPECT_NEAR(f.EvalThirdDerivXXY(x, y), exact.EvalThirdDerivXXY(x, y), 1e-2);
    EXPECT_NEAR(f.EvalThirdDerivXYY(x, y), exact.EvalThirdDerivXYY(x, y), 1e-2);
    EXPECT_NEAR(f.EvalThirdDerivYYY(x, y), exact.EvalThirdDerivYYY(x, y), 1e-2);
  }
}

TEST(CurveFunction, DifferencesAreOneSidedAtALimitAndNeverClamp) {
  struct Kinked : QelMathCurveFunction {
    // Only the point is supplied, so the derivatives come from the base's differences. The kink of
    // abs(t) at 0 shows which side was sampled: a centred difference there would give 0 for z, the
    // inner side gives 1.
    void EvalPoint(double t, QelMathPoint& point) const override {
      point = QelMathPoint(t, t * t, std::abs(t));
    }
  } curve;
  curve.SetLimits(0, 1);
  QelMathVector derivative;
  curve.EvalFirstDeriv(0, derivative);
  EXPECT_THAT(derivative, IsNear(QelMathVector(1, 0, 1), 1e-9));
  curve.EvalSecondDeriv(0, derivative);
  EXPECT_THAT(derivative, IsNear(QelMathVector(0, 2, 0), 1e-6));
  // The parameter lies outside the limits, yet the slope expected is that at -2 itself; clamping
  // to 0 would lose the -4.
  curve.EvalFirstDeriv(-2, derivative);
  EXPECT_THAT(derivative, IsNear(QelMathVector(1, -4, -1), 1e-9));
}

}  // namespace
}  // namespace galvorn
