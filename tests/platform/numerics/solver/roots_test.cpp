#include "galvorn/platform/numerics/solver/roots.h"

#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/piecewise.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/functions.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using testing::Pointwise;
using Values = std::vector<double>;

QelMathPolynomX WithRoots(const Values& roots, double size = 1.0) {
  QelMathPolynomX p(0, &size);
  for (const double root : roots) Product(p, QelMathLinearX(-root, 1), p);
  return p;
}

Values Roots(const QelMathFunctionX& f, const QelMathInterval& interval,
             const QelMathAttrList* attributes = nullptr,
             const QelSoftwareConfiguration* configuration = nullptr) {
  QelMathSetOfPointsND roots(1);
  EXPECT_EQ(SolveFunctionX(f, interval, roots, attributes, configuration), QelMathOK);
  return CoordsOf(roots);
}

/// The levels of the sampled search: the newest, and the one before flat dips were passed.
const QelSoftwareConfiguration* const kSampledLevels[] = {
    GetVyrSoftwareConfiguration(kQelCurrentLevel),
    GetVyrSoftwareConfiguration(QelVyrVersionLevel_Roots_FlatDipsHoldNoRoot - 1)};

TEST(PolynomialRoots, EachKnownRootComesOnce) {
  const struct {
    Values built, expected;
    double precision;
  } cases[] = {{{-3, 0.2, 0.5, 1.3, 7}, {0.2, 0.5, 1.3}, 1e-9},
               {{0.1, 0.9, 1.7}, {0.1, 0.9, 1.7}, 1e-9},
               {{0.3, 0.3, 1.1}, {0.3, 1.1}, 1e-7},
               {{0.1, 0.1, 1.7, 1.7}, {0.1, 1.7}, 1e-7},
               {{0.7, 0.7, 0.7}, {0.7}, 1e-7},
               {{0.4, 0.40001, 1.5}, {0.4, 0.40001, 1.5}, 1e-9},
               {{-1, 2}, {}, 0}};
  for (const auto& c : cases) {
    for (const double size : {1.0, -1e-14, 1e14}) {
      for (const double leading : {0.0, 1e-19}) {
        QelMathPolynomX p = WithRoots(c.built, size);
        p.Add(WithRoots(Values(8, 0.0)), leading * size);
        EXPECT_THAT(Roots(p, {0.1, 1.7}), Pointwise(DoubleNear(c.precision), c.expected)) << size;
      }
    }
  }
  EXPECT_EQ(Roots(QelMathPolynomX(3), {1, 2}), (Values{1, 2}));
}

TEST(PolynomialRoots, PiecesShareRootsAndStretches) {
  const QelMathLinearX falling(1, -1), rising(0, 1), zero(0, 0);
  const QelMathFunctionX* pieces[] = {&falling, &rising, &falling, &zero, &zero, &rising};
  const double breaks[] = {0, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Roots(QelMathPiecewiseX(6, breaks, pieces), {-1, 7}), (Values{1, 3, 5}));
}

TEST(PolynomialRoots, MonotonyAllowsAFlatPoint) {
  EXPECT_TRUE(WithRoots({0.3, 0.3, 0.3}, -1e-14).IsMonotone({0, 1}));
  EXPECT_FALSE(WithRoots({0.3, 0.301, 0.302}).IsMonotone({0, 1}));
  EXPECT_FALSE(QelMathLinearX(2, 0).IsMonotone({0, 1}));
}

TEST(SampledRoots, FindsCrossingsTouchesAndStretches) {
  Values multiples;
  for (int k = 0; k <= 10; ++k) multiples.push_back(k * QelPI);
  const struct {
    std::function<double(double)> formula;
    QelMathInterval interval;
    Values expected;
    double precision;
  } cases[] = {{[](double x) { return std::sin(x); }, {0, 10 * QelPI}, multiples, 1e-14},
               {[](double x) { return 1 - std::cos(x - 0.37); }, {-1, 2}, {0.37}, 1e-7},
               {[](double x) { return (x - 0.51) * (x - 0.512); }, {0, 1}, {0.51, 0.512}, 1e-14},
               {[](double x) { return (x - 0.004) * (x - 0.01); }, {0, 1}, {0.004, 0.01}, 1e-14},
               {[](double x) { return x * (x - 0.01); }, {0, 1}, {0, 0.01}, 1e-14},
               {[](double) { return 0.0; }, {1, 2}, {1, 2}, 0},
               {[](double x) { return x - std::clamp(x, 0.3, 0.6); }, {0, 1}, {0.3, 0.6}, 1e-11},
               {[](double x) { return std::tan(x); }, {1, 4}, {QelPI}, 1e-14},
               {[](double x) { return 1e-6 + x * x; }, {-1, 2}, {}, 0}};
  for (const QelSoftwareConfiguration* configuration : kSampledLevels) {
    for (const auto& c : cases) {
      EXPECT_THAT(Roots(FormulaX(c.formula, c.interval), c.interval, nullptr, configuration),
                  Pointwise(DoubleNear(c.precision), c.expected))
          << GetVyrLevel(configuration);
    }
  }
  Values roots;
  EXPECT_EQ(SolveFunctionX(FormulaX([](double x) { return std::sqrt(x); }), {-1, 1}, roots),
            QelMathKO);
}

TEST(SampledRoots, ObeysTheSampleCountAndTheAbsoluteTolerance) {
  Values asked;
  const FormulaX f([&](double x) { return asked.push_back(x), 0.02 + (x - 1.2) * (x - 1.2); });
  const QelMathAttrString count(AttrFunctionXSamplingPoints, 5);
  const QelMathAttrDouble touch(AttrFunctionXAbsoluteTolerance, 0.026);
  QelMathAttrList attributes;
  attributes.Append(&count);
  attributes.Append(&touch);
  EXPECT_THAT(Roots(f, {0, 2}, &attributes), Pointwise(DoubleNear(1e-7), Values{1.2}));
  EXPECT_EQ(Values(asked.begin(), asked.begin() + 5), (Values{0, 0.5, 1, 1.5, 2}));
}

// A cosine of two tangents that stays near 0.83 with ripples of rounding, the twist detection's
// indicator in a factory of scale 1e-6, has a dip of |f| every few samples. Each dip's minimum was
// sought to a billionth of the samples' spacing; from the newest level a dip that lies higher
// above the touching bound than below its neighbours is passed, while one that the bound reaches
// is still sought.
TEST(SampledRoots, ADipFarAboveTheTouchingBoundIsPassed) {
  const QelMathAttrDouble touch(AttrFunctionXAbsoluteTolerance, 0.026);
  QelMathAttrList attributes;
  attributes.Append(&touch);
  for (const double height : {0.83, 0.02}) {
    SCOPED_TRACE(height);
    int evaluations[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const FormulaX rippled([&](double x) {
        ++evaluations[k];
        return height + 3e-6 * std::sin(977 * x) * std::sin(41 * x + 0.3) + 1e-5 * (x - 0.4);
      });
      // The bound reaches the low one, which touches 0 at each of its dips.
      EXPECT_EQ(Roots(rippled, {0, 1}, &attributes, kSampledLevels[k]).empty(), height > 0.026);
    }
    if (height > 0.026) {
      // The 33 samples, where the former search took some 40 evaluations a dip.
      EXPECT_LE(evaluations[0], 40);
      EXPECT_GT(evaluations[1], 200);
    } else {
      EXPECT_EQ(evaluations[0], evaluations[1]);
    }
  }
}

TEST(Newton, ConvergesInsideTheInterval) {
  const struct {
    std::function<double(double)> formula;
    QelMathInterval interval;
    double start, root, precision;
  } cases[] = {
      {[](double x) { return std::atan(x - 0.3); }, {-1e6, 1e6}, 5, 0.3, 1e-15},
      {[](double x) { return 1e-14 * (std::exp(x) - 2); }, {0, 3}, 3, std::log(2), 1e-15},
      {[](double x) { return x * x * x - 2 * x + 2; }, {-3, 3}, 0, -1.7692923542386314, 1e-15},
      {[](double x) { return (x - 1) * (x - 1); }, {0, 3}, 2, 1, 1e-7},
      {[](double x) { return x + 1e-13; }, {0, 1}, 0.5, 0, 0},
      {[](double x) { return std::sin(x); }, {-10, 10}, 3, QelPI, 1e-15}};
  for (const auto& c : cases) {
    double x = c.start;
    EXPECT_EQ(SolveNewtonFunctionX(FormulaX(c.formula, c.interval), c.interval, x), QelMathOK);
    EXPECT_NEAR(x, c.root, c.precision);
  }
}

TEST(Newton, FailsAtTheBestPointWithoutARoot) {
  const FormulaX f([](double x) { return x * x + 1; });
  double x = 1.7;
  EXPECT_NE(QelMathSolveX(f, QelGetDefaultTolerance()).SolveNewton({-2, 3}, 5, 10, 0, x),
            QelMathOK);
  EXPECT_NEAR(x, 0, 1e-3);
  x = 1;
  EXPECT_NE(SolveNewtonFunctionX(FormulaX([](double t) { return 1 / (t - 0.3); }), {0, 2}, x),
            QelMathOK);
}

TEST(Newton, APolynomialReadInPlaceTakesTheSameStepsAsTheFunction) {
  // Random polynomials of degree 1 to 9 about 0, their coefficients from 1e-16 to 100 so that the
  // null test decides some searches, with and without roots in the interval, from
  // starts inside, outside and not finite, with and without the end values: the same diagnostic
  // and the same bits.
  unsigned state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xffff) / 65536.0;
  };
  int solved = 0, failed = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int degree = 1 + trial % 9;
    double coefficients[10];
    for (int i = 0; i <= degree; ++i)
      coefficients[i] = (next() - 0.5) * std::pow(10.0, 18 * next() - 16);
    const double a = 4 * next() - 2, b = a + (trial % 50 == 0 ? 0.0 : 3 * next());
    const QelMathInterval interval(a, b);
    const double starts[] = {a + (b - a) * next(), b + 1, std::nan("")};
    const QelMathPolynomX polynomial(degree, coefficients);
    const double ends[] = {polynomial.Eval(a), polynomial.Eval(b)};
    for (const double start : starts) {
      for (const double* endValues : {static_cast<const double*>(nullptr), ends}) {
        double expected = start, found = start;
        const QelMathDiagnostic answer = SolveNewtonFunctionX(polynomial, interval, endValues, 0,
                                                              expected, QelGetDefaultTolerance());
        EXPECT_EQ(SolveNewtonPolynomial(coefficients, degree, interval, endValues, found), answer);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(found), std::bit_cast<std::uint64_t>(expected))
            << trial;
        (answer == QelMathOK ? solved : failed)++;
      }
    }
  }
  EXPECT_GT(solved, 3000);  // both outcomes are exercised
  EXPECT_GT(failed, 3000);
}

TEST(Newton, PolynomialsSearchedSideBySideGiveTheirLoneBits) {
  // Batches of 1 to 9 searches of the family above, some of them on intervals that cannot be
  // searched, on polynomials that are not finite, or with end values that are not f's: each
  // search answers what it answers alone, bit for bit.
  unsigned state = 777;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xffff) / 65536.0;
  };
  struct Case {
    double coefficients[10];
    double ends[2];
    QelNewtonPolynomialSearch search;
  };
  int solved = 0, failed = 0, compared = 0;
  for (int batch = 0; batch < 1500; ++batch) {
    const int count = 1 + batch % 9;
    std::vector<Case> cases(count);
    std::vector<QelNewtonPolynomialSearch> searches(count);
    for (int k = 0; k < count; ++k) {
      Case& c = cases[k];
      const int degree = next() < 0.6 ? 9 : 1 + static_cast<int>(9 * next());
      for (int i = 0; i <= degree; ++i)
        c.coefficients[i] = (next() - 0.5) * std::pow(10.0, 18 * next() - 16);
      const double odd = next();
      if (odd < 0.02) c.coefficients[degree] = std::nan("");
      if (odd > 0.95) c.coefficients[degree] *= 1e306;  // values that overflow inside
      const double a = 4 * next() - 2, b = a + (next() < 0.03 ? -1.0 : 3 * next());
      const double kind = next();
      const QelMathPolynomX polynomial(degree, c.coefficients);
      // End values of the wrong sign send the search after brackets that hold no root.
      c.ends[0] = kind < 0.1 ? -1e-3 * polynomial.Eval(a) : polynomial.Eval(a);
      c.ends[1] = kind >= 0.05 && kind < 0.2 ? -1e-3 * polynomial.Eval(b) : polynomial.Eval(b);
      const double start = next() < 0.1 ? std::nan("") : a + (b - a) * (1.4 * next() - 0.2);
      c.search = {c.coefficients, degree, QelMathInterval(a, b), kind < 0.5 ? c.ends : nullptr,
                  start};
      searches[k] = c.search;
    }
    SolveNewtonPolynomials(searches.data(), count);
    for (int k = 0; k < count; ++k) {
      const QelNewtonPolynomialSearch& alone = cases[k].search;
      double x = alone.x;
      const QelMathDiagnostic answer = SolveNewtonPolynomial(alone.coefficients, alone.degree,
                                                             alone.interval, alone.endValues, x);
      EXPECT_EQ(searches[k].diagnostic, answer) << batch << " " << k;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(searches[k].x), std::bit_cast<std::uint64_t>(x))
          << batch << " " << k;
      (answer == QelMathOK ? solved : failed)++;
      ++compared;
    }
  }
  EXPECT_GT(solved, compared / 5);  // both outcomes are exercised
  EXPECT_GT(failed, compared / 5);
}

TEST(Bracketed, SearchesConvergeInFewEvaluations) {
  int calls = 0;
  const auto f = [&](double x) { return ++calls, 1e-200 * (std::exp(x) - 3); };
  const QelSearchResult root = FindBracketedRoot(f, 4, -1);
  EXPECT_TRUE(root.converged);
  EXPECT_NEAR(root.x, std::log(3), 5e-16);
  EXPECT_LE(calls, 14);
  EXPECT_FALSE(FindBracketedRoot(f, 2, 3).converged);
  EXPECT_NEAR(FindBracketedRoot([](double x) { return std::pow(x - 1, 9); }, 0, 3, 1e-9).x, 1,
              1e-9);

  calls = 0;
  const QelSearchResult minimum =
      FindBracketedMinimum([&](double x) { return ++calls, std::exp(x) - 3 * x; }, -1, 4);
  EXPECT_TRUE(minimum.converged);
  EXPECT_NEAR(minimum.x, std::log(3), 1e-7);
  EXPECT_LE(calls, 30);
}

// A tilted ridge whose top (0.31, 0.74) lies between the samples: alternate searches along u and
// v reach it, stay within the brackets, and a bracket of no width is left alone.
TEST(Bracketed, APeakIsClimbedAlongBothDirections) {
  double lowestU = 1, highestU = 0, lowestV = 1, highestV = 0;
  const auto f = [&](double u, double v) {
    lowestU = std::min(lowestU, u), highestU = std::max(highestU, u);
    lowestV = std::min(lowestV, v), highestV = std::max(highestV, v);
    const double a = u - 0.31, b = v - 0.74;
    return 2 - 3 * a * a - 5 * b * b + 6 * a * b;
  };
  const QelClimbedPeak top =
      ClimbBracketedPeak(f, 0.2, 0.4, 0.6, 0.8, 0.3, 0.7, f(0.3, 0.7), 60, 1e-12);
  EXPECT_NEAR(top.value, 2, 1e-9);
  EXPECT_FALSE(top.ranOut);
  EXPECT_EQ(top.value, f(top.u, top.v));
  EXPECT_GE(lowestU, 0.2);
  EXPECT_LE(highestU, 0.4);
  EXPECT_GE(lowestV, 0.6);
  EXPECT_LE(highestV, 0.8);

  lowestU = 1, highestU = 0;
  const double alongV =
      ClimbBracketedPeak(f, 0.3, 0.3, 0.6, 0.8, 0.3, 0.7, f(0.3, 0.7), 8, 1e-4).value;
  EXPECT_EQ(lowestU, 0.3);
  EXPECT_EQ(highestU, 0.3);
  // Along v alone the top is at b = 3 a / 5 for a = -0.01.
  EXPECT_NEAR(alongV, 2 - 3e-4 + 1.8e-4, 1e-7);
}

// A narrow crest u - v = 0.2 rising along itself to the border u = 1 of the box, where it tops at
// 2.8 + 1 / 1600, at v = 0.8 + 1 / 800: each search along u or v alone moves by some 1/800 of the
// box, so sixteen sweeps stop far below the top; the diagonal searches follow the crest to it,
// within the box, and never answer less than the climb along u and v. The climb along u and v
// says that it ran out; given sweeps enough, it tops out too, where the diagonals did.
TEST(Bracketed, ASlantedCrestIsClimbedAlongTheDiagonals) {
  bool inside = true;
  const auto f = [&](double u, double v) {
    inside = inside && u >= 0 && u <= 1 && v >= 0 && v <= 1;
    const double across = u - v - 0.2;
    return 1 + u + v - 400 * across * across;
  };
  const double u = 0.35, v = 0.15, start = f(u, v);
  const QelClimbedPeak alongAxes = ClimbBracketedPeak(f, 0, 1, 0, 1, u, v, start, 16, 1e-9);
  const QelClimbedPeak alongDiagonals =
      ClimbBracketedPeakAlongDiagonals(f, 0, 1, 0, 1, u, v, start, 16, 1e-9);
  EXPECT_LT(alongAxes.value, 2.8 - 0.5);
  EXPECT_TRUE(alongAxes.ranOut);
  EXPECT_EQ(alongAxes.value, f(alongAxes.u, alongAxes.v));
  EXPECT_NEAR(alongDiagonals.value, 2.8 + 1.0 / 1600, 1e-6);
  EXPECT_FALSE(alongDiagonals.ranOut);
  EXPECT_GE(alongDiagonals.value, alongAxes.value);
  const QelClimbedPeak given = ClimbBracketedPeak(f, 0, 1, 0, 1, u, v, start, 5000, 1e-9);
  EXPECT_FALSE(given.ranOut);
  EXPECT_NEAR(given.value, 2.8 + 1.0 / 1600, 1e-5);
  EXPECT_TRUE(inside);
}

}  // namespace
}  // namespace galvorn
