/*
 * Checks vector arithmetic, the guards on numeric input, and the differential geometry of curves
 * and surfaces. The vector tests concentrate on the limits of floating point: angles close to 0
 * and pi, lengths whose squares overflow or underflow, and null vectors. The guards are run for
 * two error classes through one helper that condenses the outcome to a number. The geometry tests
 * build derivatives by hand for a helix, a parabola, a sphere and a quarter circle, whose
 * curvatures or speeds have closed formulas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/math/transformation.h"
#include "support/matchers.h"
#include "support/random.h"

namespace galvorn {
namespace {

const QelMathVector kNull;

TEST(Vector, AnglesAreAccurateOverTheWholeRange) {
  test::Random random;
  // Near 0 and pi the cosine is flat: for 1e-12 it differs from 1 by 5e-25 and rounds to 1. An
  // angle taken from the dot product alone would therefore fail here.
  for (const double angle : {1e-12, 1e-7, QelPIBY2, QelPI - 1e-9}) {
    for (const double norm : {1e-8, 1.0, 1e8}) {
      const QelMathAxis frame = random.Axis();
      const QelMathVector& x = frame.GetFirstDirection();
      const QelMathVector turned =
          x * std::cos(angle) + frame.GetSecondDirection() * std::sin(angle);
      EXPECT_NEAR((x * norm).GetAngleTo(turned * 3), angle, 2e-15);
    }
  }
  const QelMathVector v(0.3, -1.7, 2.2);
  EXPECT_EQ(v.GetAngleTo(-v), QelPI);
  EXPECT_EQ(QelMathVector2D(-1, 0).GetAngleTo({1, 0}), QelPI);
  // Planar angles carry a sign, negative for a clockwise turn, unlike the angle between two
  // vectors in space.
  EXPECT_DOUBLE_EQ(QelMathVector2D(2, 0).GetAngleTo({1, -1}), -QelPI / 4);
}

TEST(Vector, TurningByTheOrientedAngleGivesTheOtherVector) {
  test::Random random;
  for (int trial = 0; trial < 200; ++trial) {
    const QelMathVector a = random.Vector(), b = random.Vector(), reference = random.Vector(5);
    const double angle = a.GetAngleTo(b, reference);
    EXPECT_TRUE(angle >= 0 && angle < Qel2PI);
    const QelMathTransformation turn(angle, QelMathLine(QelMathO, reference));
    // Rotation about the reference leaves the part along it unchanged, so only the parts across it
    // can be brought into line.
    EXPECT_THAT((turn * a).OrthogonalPart(reference), IsAlong(b.OrthogonalPart(reference), 1e-12));
    // Rounding may give a tiny negative angle, and adding a full turn to it would answer almost 2
    // pi instead of almost 0.
    EXPECT_LT(a.GetAngleTo(a * 1.7, reference), 1e-12);
    // A vector along the reference has no direction across it, and the answer is exactly 0.
    EXPECT_EQ(a.GetAngleTo(reference * 0.3, reference), 0);
  }
}

TEST(Vector, NullVectorsHaveTheStatedAnswers) {
  const QelMathVector v(-1, -2, -2);
  EXPECT_EQ(kNull.Normalized(), QelMathI);
  EXPECT_EQ(QelMathDirection(kNull), QelMathI);
  EXPECT_EQ(QelMathVector2D().Normalized(), QelMathVector2D(1, 0));
  EXPECT_EQ(v.GetAngleTo(kNull), 0);
  EXPECT_EQ(v.GetAngleTo(kNull, QelMathK), 0);
  EXPECT_EQ(QelMathVector2D(-1, -2).GetAngleTo({}), 0);
  // A null reference gives no sense of rotation, so the plain angle is returned. Around K the same
  // pair would give 3 pi / 2.
  EXPECT_EQ(QelMathJ.GetAngleTo(QelMathI, kNull), QelPIBY2);
  EXPECT_TRUE(v.IsParallel(kNull) && v.IsOrthogonal(kNull));
  EXPECT_EQ(v.OrthogonalPart(kNull), v);

  QelMathVector staysNull;
  // Unlike Normalized, which falls back to I, this leaves a null vector null and reports its
  // length as 0.
  EXPECT_EQ(staysNull.NormalizeOrZero(), 0);
  EXPECT_EQ(staysNull, kNull);
  EXPECT_THROW(v[3], QelMathInputError);
}

TEST(Vector, NormsAreRightOverTheWholeRangeOfDoubles) {
  // (2, 3, 6) and (3, 4) have lengths 7 and 5 exactly; scaled by any power of two they must too.
  for (const int exponent : {-1070, -1000, -600, -520, -300, 0, 300, 510, 600, 1000, 1020}) {
    // Squares leave the range of doubles long before the lengths do: 2^600 squared overflows and
    // 2^-600 squared vanishes. At -1070 the components are subnormal but still exact, and 7 *
    // 2^1020 is still finite.
    const double s = std::ldexp(1.0, exponent);
    SCOPED_TRACE(exponent);
    EXPECT_EQ(QelMathVector(2 * s, -3 * s, 6 * s).Norm(), 7 * s);
    EXPECT_EQ(QelMathVector2D(-3 * s, 4 * s).Norm(), 5 * s);
  }
  EXPECT_EQ(QelMathVector(1e200, 0, 0).Normalized(), QelMathI);
  EXPECT_EQ(QelMathVector2D(0, 1e-200).Normalized(), QelMathVector2D(0, 1));
  EXPECT_NEAR(QelMathVector(1e300, 1e300, 1e300).Norm() / 1e300, std::sqrt(3.0), 1e-15);

  // Ordinary vectors keep the bits of the plain root.
  test::Random random;
  for (int trial = 0; trial < 200; ++trial) {
    const QelMathVector v = random.Vector(1e6);
    // The comparison is exact, so any scaling used for extreme vectors must not change the last
    // bit for ordinary ones.
    EXPECT_EQ(v.Norm(), std::sqrt(v.SquareNorm()));
  }
  EXPECT_EQ(kNull.Norm(), 0);
  EXPECT_EQ(QelMathVector2D().Norm(), 0);
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(QelMathVector(1, -infinity, 2).Norm(), infinity);
  // NaN wins over infinity, whereas std::hypot would return infinity for such a pair.
  EXPECT_TRUE(std::isnan(QelMathVector(1, std::nan(""), infinity).Norm()));
  EXPECT_TRUE(std::isnan(QelMathVector2D(std::nan(""), 0).Norm()));
}

TEST(InputChecks, RefuseWhatIsNoNumberInTheClassAsked) {
  const double nan = std::nan(""), infinity = std::numeric_limits<double>::infinity();
  // Returns 1 when the check lets the value pass and 0 when the error has the wrong class or does
  // not name "radius". Otherwise it returns the error's identifier, so one comparison covers
  // class, parameter and identifier.
  const auto code = [](const std::function<void()>& check, bool asOperator) {
    try {
      check();
    } catch (const QelFrFOpeInputError& e) {
      return asOperator && std::string(e.GetParameter(1)) == "radius" ? e.GetId() : 0u;
    } catch (const QelMathInputError& e) {
      return !asOperator && std::string(e.GetParameter(1)) == "radius" ? e.GetId() : 0u;
    }
    return 1u;
  };
  for (const QelInputErrorClass errorClass :
       {QelInputErrorClass::kMath, QelInputErrorClass::kOperator}) {
    const bool asOperator = errorClass == QelInputErrorClass::kOperator;
    for (const double bad : {nan, infinity, -infinity}) {
      EXPECT_EQ(code([&] { QelRequireFinite(bad, "radius", errorClass); }, asOperator), 0x20008u);
      EXPECT_EQ(code([&] { QelRequireFinite(QelMathPoint(1, 2, bad), "radius", errorClass); },
                     asOperator),
                0x20008u);
      EXPECT_EQ(code([&] { QelRequireFinite(QelMathVector2D(bad, 2), "radius", errorClass); },
                     asOperator),
                0x20008u);
      EXPECT_EQ(code([&] { QelRequirePositive(bad, "radius", errorClass); }, asOperator), 0x20008u);
      // An infinite bound must still refuse infinity and NaN, so comparing with the bound is not
      // enough.
      EXPECT_EQ(code([&] { QelRequireWithin(bad, infinity, "radius", errorClass); }, asOperator),
                0x20008u);
    }
    EXPECT_EQ(code([&] { QelRequirePositive(0, "radius", errorClass); }, asOperator), 0x20008u);
    // The bound applies to the magnitude, so a negative value can exceed it. The next check shows
    // that the bound itself is allowed.
    EXPECT_EQ(code([&] { QelRequireWithin(-2e12, 1e12, "radius", errorClass); }, asOperator),
              0x20008u);
    EXPECT_EQ(code([&] { QelRequireWithin(-1e12, 1e12, "radius", errorClass); }, asOperator), 1u);
    EXPECT_EQ(code([&] { QelRequirePositive(1e-300, "radius", errorClass); }, asOperator), 1u);
    // Large finite coordinates must pass, although their squares would overflow.
    EXPECT_EQ(code([&] { QelRequireFinite(QelMathPoint(-1e300, 0, 2), "radius", errorClass); },
                   asOperator),
              1u);
  }
}

TEST(Vector, ComponentsMayOverwriteTheInputs) {
  QelMathVector v(1, 2, 3), direction(0, 0, 5);
  // Both results go into the inputs: the part along the direction into v, the part across it into
  // direction. Writing either before both inputs are used up would spoil the other.
  v.OrthoComponents(direction, v, direction);
  EXPECT_THAT(v, IsNear(QelMathVector(0, 0, 3), 1e-15));
  EXPECT_THAT(direction, IsNear(QelMathVector(1, 2, 0), 1e-15));
}

TEST(DifferentialGeometry, HelixUnderANonLinearParameter) {
  // (r cos a, r sin a, h a) with a = t^3 + t.
  const double r = 3, h = -0.8, t = 0.7;
  const double a = t * t * t + t, a1 = 3 * t * t + 1, a2 = 6 * t, a3 = 6;
  const QelMathVector inwards(-std::cos(a), -std::sin(a), 0);
  // The names with c are derivatives by the angle a, and the numbers a1 to a3 are derivatives of a
  // by t. The chain rule joins them into derivatives by t, where the speed is no longer constant.
  const QelMathVector c1(-r * std::sin(a), r * std::cos(a), h), c2 = inwards * r;
  const QelMathVector c3(r * std::sin(a), -r * std::cos(a), 0);
  const QelMathVector d1 = c1 * a1, d2 = c2 * a1 * a1 + c1 * a2;
  const QelMathVector d3 = c3 * a1 * a1 * a1 + c2 * (3 * a1 * a2) + c1 * a3;

  const double curvature = r / (r * r + h * h);
  EXPECT_NEAR(Curvature(d1, d2), curvature, 1e-12);
  // The torsion has the sign of h, which is negative here, so a result without its sign would
  // fail.
  EXPECT_NEAR(Torsion(d1, d2, d3), h / (r * r + h * h), 1e-12);
  // A helix has constant curvature however it is traversed, so the terms brought in by the uneven
  // parameter must cancel.
  EXPECT_NEAR(CurveCurvatureFirstDeriv(d1, d2, d3), 0, 1e-12);
  EXPECT_THAT(MainNormal(d1, d2), IsNear(inwards, 1e-12));
  EXPECT_THAT(CurvatureVector(d1, d2), IsNear(inwards * curvature, 1e-12));
}

TEST(DifferentialGeometry, CurvatureOfAParabolaFallsAwayFromItsVertex) {
  // y = x^2 at x = 1: dk/ds = -24 x / (1 + 4 x^2)^3.
  EXPECT_NEAR(CurveCurvatureFirstDeriv({1, 2, 0}, {0, 2, 0}, kNull), -24.0 / 125, 1e-14);
}

TEST(DifferentialGeometry, StraightCurvesHaveAFrameButNoNormal) {
  // The second derivative is twice the first one used below, so the curve does not bend. The null
  // case has no tangent either.
  const QelMathVector d2(2, 4, 6), d3(1, 0, 0);
  for (const QelMathVector& d1 : {QelMathVector(1, 2, 3), kNull}) {
    QelMathVector tangent, normal, binormal;
    EXPECT_FALSE(ComputeFrenetBasis(d1, d2, tangent, normal, binormal));
    // A triple product of 1 confirms a right-handed frame even when the call reports that the
    // curve defines none.
    EXPECT_NEAR(tangent.Cross(normal).Dot(binormal), 1, 1e-14);
    EXPECT_EQ(MainNormal(d1, d2), kNull);
    EXPECT_EQ(Curvature(d1, d2), 0);
    EXPECT_EQ(Torsion(d1, d2, d3), 0);
    EXPECT_EQ(CurveCurvatureFirstDeriv(d1, d2, d3), 0);
  }
}

TEST(DifferentialGeometry, FundamentalFormsOfASphere) {
  // At longitude 0 and latitude v.
  const double r = 2.5, c = std::cos(0.4), s = std::sin(0.4);
  const QelMathVector su(0, r * c, 0), sv(-r * s, 0, r * c);
  const QelMathVector suu(-r * c, 0, 0), suv(0, -r * s, 0), svv(-r * c, 0, -r * s);
  double e, f, g, l, m, n;
  FirstFundamentalForm(su, sv, e, f, g);
  ASSERT_EQ(SecondFundamentalForm(su, sv, suu, suv, svv, l, m, n), QelMathOK);
  // Both ratios are normal curvatures. They are negative because su x sv points out of the sphere
  // while the curves bend inwards.
  EXPECT_NEAR(l / e, -1 / r, 1e-14);
  EXPECT_NEAR(n / g, -1 / r, 1e-14);
  EXPECT_NEAR(std::abs(f) + std::abs(m), 0, 1e-14);
  // Parallel derivatives span no tangent plane, so there is no normal to measure against.
  EXPECT_EQ(SecondFundamentalForm(su, su * 2, suu, suv, svv, l, m, n), QelMathKO);
}

TEST(DifferentialGeometry, EndSpeedOfAQuarterCircleIgnoresTangentLengthAndSense) {
  const QelMathPoint start(5, 0, 0), end(0, 5, 0);
  // The tangents have lengths 7 and 0.1, and the second points against the direction of travel,
  // yet the result is the speed of the usual cubic approximation: three times the handle 4 / 3 *
  // (sqrt(2) - 1) * 5.
  EXPECT_NEAR(CalculNormTg({start, start + QelMathJ * 7}, {end, end + QelMathI * 0.1}),
              4 * (std::sqrt(2) - 1) * 5, 1e-13);
  // Without tangent directions the answer falls back to the distance between the ends.
  EXPECT_DOUBLE_EQ(CalculNormTg({start, start}, {end, end}), start.DistanceTo(end));
}

}  // namespace
}  // namespace galvorn
