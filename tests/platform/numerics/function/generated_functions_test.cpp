// The creators of compound functions on many generated operands: polynomials about uneven origins,
// waves and quadratics with exact derivatives, and a weighted sum of squares of several variables.
// Each compound is judged against the formula it stands for, its derivatives against the chain
// and sum rules applied to its operands' own, the natural cubic spline against its conditions, and
// the curvature of a graph against its closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/numerics/function/function_rn.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "support/random.h"

namespace galvorn {
namespace {

// Each test runs seeds 1 to 40 and takes its operands from a test::Random built on that seed, so
// the order of the draws fixes the operands and an inserted draw shifts the later ones. The
// operand types give values and derivatives in closed form; the factories under test receive only
// pointers to them, while the expected numbers are worked out from the operands directly. Raw
// pointers returned by the factories go straight into unique_ptr, and operands are declared before
// the compounds built on them, so they outlive them. SCOPED_TRACE names the seed of a failing
// case.
constexpr int kFunctionCases = 40;

/// a sin(b x + c) + d, with its exact derivatives.
class GeneratedWave : public QelMathFunctionX {
 public:
  // The amplitude is at least 0.5 and the frequency at least 0.3, so the wave never degenerates
  // into a constant.
  explicit GeneratedWave(test::Random& random)
      : _A(random.Real(0.5, 3)),
        _B(random.Real(0.3, 2)),
        _C(random.Real(-3, 3)),
        _D(random.Real(-2, 2)) {}

  using QelMathFunctionX::Eval;
  double Eval(const double& x) const override { return _A * std::sin(_B * x + _C) + _D; }
  double EvalFirstDeriv(const double& x) const override { return _A * _B * std::cos(_B * x + _C); }
  double EvalSecondDeriv(const double& x) const override {
    return -_A * _B * _B * std::sin(_B * x + _C);
  }

 private:
  // Members are initialised in this order, not in that of the initialiser list, so reordering them
  // would hand the random draws to different parameters.
  double _A, _B, _C, _D;
};

/// c0 + c1 x + c2 y + c3 x^2 + c4 x y + c5 y^2, with its exact derivatives.
class GeneratedQuadratic : public QelMathFunctionXY {
 public:
  explicit GeneratedQuadratic(test::Random& random) {
    for (double& c : _C) c = random.Real(-1, 1);
  }

  using QelMathFunctionXY::Eval;
  double Eval(double x, double y) const override {
    return _C[0] + _C[1] * x + _C[2] * y + _C[3] * x * x + _C[4] * x * y + _C[5] * y * y;
  }
  double EvalFirstDerivX(double x, double y) const override {
    return _C[1] + 2 * _C[3] * x + _C[4] * y;
  }
  double EvalFirstDerivY(double x, double y) const override {
    return _C[2] + _C[4] * x + 2 * _C[5] * y;
  }
  // The second derivatives do not depend on the point: x^2 contributes twice its coefficient and x
  // y its coefficient once.
  double EvalSecondDerivXX(double, double) const override { return 2 * _C[3]; }
  double EvalSecondDerivXY(double, double) const override { return _C[4]; }
  double EvalSecondDerivYY(double, double) const override { return 2 * _C[5]; }

 private:
  double _C[6];
};

/// The identity of one of the two variables.
class Coordinate : public QelMathFunctionXY {
 public:
  // False selects x and true selects y; the curvature test uses one of each as the first two
  // coordinates of a graph.
  explicit Coordinate(bool isY) : _IsY(isY) {}
  using QelMathFunctionXY::Eval;
  double Eval(double x, double y) const override { return _IsY ? y : x; }
  // The gradient is (1, 0) for x and (0, 1) for y.
  double EvalFirstDerivX(double, double) const override { return _IsY ? 0 : 1; }
  double EvalFirstDerivY(double, double) const override { return _IsY ? 1 : 0; }
  double EvalSecondDerivXX(double, double) const override { return 0; }
  double EvalSecondDerivXY(double, double) const override { return 0; }
  double EvalSecondDerivYY(double, double) const override { return 0; }

 private:
  bool _IsY;
};

/// The sum of w_i x_i^2 + v_i x_i over n variables, with its exact gradient.
class WeightedSquares : public QelMathFunctionRN {
 public:
  // The count goes to the base and also fixes the length of both vectors, so callers must pass at
  // least that many values to Eval. The two draws alternate for each variable.
  WeightedSquares(test::Random& random, int count) : QelMathFunctionRN(count) {
    for (int i = 0; i < count; ++i) {
      _W.push_back(random.Real(-2, 2));
      _V.push_back(random.Real(-2, 2));
    }
  }
  double Eval(const double* x) const override {
    double sum = 0;
    for (std::size_t i = 0; i < _W.size(); ++i) sum += _W[i] * x[i] * x[i] + _V[i] * x[i];
    return sum;
  }
  // No term mixes two variables, so the partial derivative in variable i reads x[i] alone. With w
  // = 1.5, v = -1 and x[i] = 2 it is 2 * 1.5 * 2 - 1 = 5.
  double EvalFirstDeriv(int i, const double* x) const override { return 2 * _W[i] * x[i] + _V[i]; }

 private:
  std::vector<double> _W, _V;
};

/// A polynomial of degree 0 to 5 about an origin in [-2, 2], with its own evaluation by Horner.
struct GeneratedPolynomial {
  // A degree d needs d + 1 coefficients, stored from the lowest power up. The origin is set on the
  // library polynomial as well, so that both evaluations read the coefficients as powers of x -
  // origin.
  explicit GeneratedPolynomial(test::Random& random) {
    const int degree = random.Integer(0, 5);
    for (int i = 0; i <= degree; ++i) coefficients.push_back(random.Real(-1.5, 1.5));
    origin = random.Real(-2, 2);
    function = std::make_unique<QelMathPolynomX>(degree, coefficients.data());
    function->SetOrigin(origin);
  }
  // Gives the derivative of the requested order, or the value for order 0. With coefficients 1, 2,
  // 3, origin 1, x = 3 and order 1, the loop takes 3 * 2 = 6, then 6 * 2 + 2 = 14, which is 2 + 6
  // (x - 1) at x = 3. An order above the degree skips the loop and gives 0.
  double At(double x, int order = 0) const {
    double sum = 0;
    // The size is cast to int because an unsigned index counting down to order 0 would wrap round
    // instead of ending the loop.
    for (int i = static_cast<int>(coefficients.size()) - 1; i >= order; --i) {
      double factor = coefficients[i];
      // Differentiating the power i repeatedly brings down i, i - 1 and so on: for i = 3 and order
      // 2 the factor is 3 * 2 = 6.
      for (int k = 0; k < order; ++k) factor *= i - k;
      sum = sum * (x - origin) + factor;
    }
    return sum;
  }
  std::vector<double> coefficients;
  double origin;
  // Compounds are given the raw pointer from here, so this struct has to stay alive while they are
  // evaluated.
  std::unique_ptr<QelMathPolynomX> function;
};

// The bound is absolute near zero and relative for large values: 1e-11 at 0, but 1e-9 at 99.
double Near(double value) { return 1e-11 * (1 + std::abs(value)); }

TEST(GeneratedFunctionsTest, CombinationsAndCompositionsFollowTheirFormulasAndRules) {
  for (unsigned seed = 1; seed <= kFunctionCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const GeneratedPolynomial p(random), q(random);
    const GeneratedWave wave(random);
    const double a = random.Real(-2, 2), b = random.Real(-2, 2), c = random.Real(-2, 2);

    const QelMathFunctionX* polynomials[2] = {p.function.get(), q.function.get()};
    // The combination of two polynomials uses only a and b; c takes part only in the mixed one,
    // where it weighs q.
    const double coefficients[3] = {a, b, c};
    // The last argument is a constant term, so 0.7 appears in the expected value but drops out of
    // the expected slope.
    const std::unique_ptr<QelMathFunctionX> sum(
        QelMathFunctionX::CreateCombination(2, polynomials, coefficients, 0.7));
    ASSERT_TRUE(sum);
    // Polynomials alone combine into a polynomial.
    EXPECT_NE(dynamic_cast<QelMathPolynomX*>(sum.get()), nullptr);
    const QelMathFunctionX* mixed[3] = {p.function.get(), &wave, q.function.get()};
    // No constant is passed to this free function, so the expected mixed value has none either.
    const std::unique_ptr<QelMathFunctionX> withWave(CreateCombination(3, mixed, coefficients));
    ASSERT_TRUE(withWave);
    const std::unique_ptr<QelMathFunctionX> ofQ(
        QelMathFunctionX::CreateCompositionX(p.function.get(), q.function.get()));
    const std::unique_ptr<QelMathFunctionX> ofWave(
        QelMathFunctionX::CreateCompositionX(p.function.get(), &wave));
    // The derivatives are functions in their own right: below, their values are compared with
    // first derivatives of the operand, and the polynomial's slope with its second derivative.
    const std::unique_ptr<QelMathFunctionX> derivative(p.function->CreateDeriv());
    const std::unique_ptr<QelMathFunctionX> waveDerivative(wave.CreateDeriv());
    ASSERT_TRUE(ofQ && ofWave && derivative && waveDerivative);
    for (int k = 0; k < 12; ++k) {
      const double x = random.Real(-4, 4);
      SCOPED_TRACE(testing::Message() << "x " << x);
      const double expectedSum = a * p.At(x) + b * q.At(x) + 0.7;
      EXPECT_NEAR(sum->Eval(x), expectedSum, Near(expectedSum));
      EXPECT_NEAR(sum->EvalFirstDeriv(x), a * p.At(x, 1) + b * q.At(x, 1),
                  Near(a * p.At(x, 1) + b * q.At(x, 1)));
      const double expectedMixed = a * p.At(x) + b * wave.Eval(x) + c * q.At(x);
      EXPECT_NEAR(withWave->Eval(x), expectedMixed, Near(expectedMixed));
      const double mixedSlope = a * p.At(x, 1) + b * wave.EvalFirstDeriv(x) + c * q.At(x, 1);
      EXPECT_NEAR(withWave->EvalFirstDeriv(x), mixedSlope, 1e-6 * (1 + std::abs(mixedSlope)));
      // p(q(x)) and its slope p'(q(x)) q'(x); p(wave(x)) likewise.
      EXPECT_NEAR(ofQ->Eval(x), p.At(q.At(x)), 1e-9 * (1 + std::abs(p.At(q.At(x)))));
      // The outer slope is taken at q(x), not at x. For p(u) = u^2, q(x) = 3 x and x = 2 this is
      // 12 * 3 = 36.
      const double chain = p.At(q.At(x), 1) * q.At(x, 1);
      EXPECT_NEAR(ofQ->EvalFirstDeriv(x), chain, 1e-6 * (1 + std::abs(chain)));
      EXPECT_NEAR(ofWave->Eval(x), p.At(wave.Eval(x)), Near(p.At(wave.Eval(x))));
      const double waveChain = p.At(wave.Eval(x), 1) * wave.EvalFirstDeriv(x);
      EXPECT_NEAR(ofWave->EvalFirstDeriv(x), waveChain, 1e-6 * (1 + std::abs(waveChain)));
      EXPECT_NEAR(derivative->Eval(x), p.At(x, 1), Near(p.At(x, 1)));
      // For degree 0 or 1 the second derivative is exactly 0, which leaves the bare bound of 1e-6.
      EXPECT_NEAR(derivative->EvalFirstDeriv(x), p.At(x, 2), 1e-6 * (1 + std::abs(p.At(x, 2))));
      EXPECT_NEAR(waveDerivative->Eval(x), wave.EvalFirstDeriv(x), Near(wave.EvalFirstDeriv(x)));
    }
    // A null operand gives nothing.
    const QelMathFunctionX* withNull[2] = {p.function.get(), nullptr};
    EXPECT_EQ(CreateCombination(2, withNull, coefficients), nullptr);
    EXPECT_EQ(QelMathFunctionX::CreateCompositionX(p.function.get(), nullptr), nullptr);
  }
}

TEST(GeneratedFunctionsTest, ANaturalCubicSplineMeetsItsValuesSmoothlyAndKeepsALine) {
  for (unsigned seed = 1; seed <= kFunctionCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // With two stations there is no inner one, so the smoothness loop below does not run for them.
    const int count = random.Integer(2, 9);
    std::vector<double> parameters = {random.Real(-10, 10)}, values, line;
    // Steps of at least 0.05 keep the parameters strictly rising, as the interpolation requires.
    for (int i = 1; i < count; ++i) parameters.push_back(parameters.back() + random.Real(0.05, 3));
    const double slope = random.Real(-3, 3), intercept = random.Real(-5, 5);
    for (const double t : parameters) {
      values.push_back(random.Real(-4, 4));
      line.push_back(intercept + slope * t);
    }
    const std::unique_ptr<QelMathFunctionX> spline(
        QelMathFunctionX::CreateCubicInterpolation(count, parameters.data(), values.data()));
    const std::unique_ptr<QelMathFunctionX> straight(
        QelMathFunctionX::CreateCubicInterpolation(count, parameters.data(), line.data()));
    ASSERT_TRUE(spline && straight);
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(spline->Eval(parameters[i]), values[i], 1e-12 * (1 + std::abs(values[i])));
    }
    // Natural ends, and C2 across each inner station: the one-sided derivatives a hair away agree.
    EXPECT_NEAR(spline->EvalSecondDeriv(parameters.front()), 0, 1e-9);
    EXPECT_NEAR(spline->EvalSecondDeriv(parameters.back()), 0, 1e-9);
    for (int i = 1; i + 1 < count; ++i) {
      // A step of 1e-7 of the span between the two neighbours is at most 6e-7, far below the
      // smallest gap of 0.05, so the two samples fall in the pieces on either side of the station.
      const double h = 1e-7 * (parameters[i + 1] - parameters[i - 1]);
      for (const auto order : {1, 2}) {
        const auto at = [&](double t) {
          return order == 1 ? spline->EvalFirstDeriv(t) : spline->EvalSecondDeriv(t);
        };
        // Even a smooth derivative changes a little over the distance 2 h, so the bound must be
        // much looser than the one for the values.
        EXPECT_NEAR(at(parameters[i] - h), at(parameters[i] + h),
                    1e-4 * (1 + std::abs(at(parameters[i]))))
            << "station " << i;
      }
    }
    // A line has no second derivative and so already meets the natural end conditions; the spline
    // through its points must be the line itself. The 21 samples include both ends, and the
    // product with k is formed in double before the division by 20.
    for (int k = 0; k <= 20; ++k) {
      const double t = parameters.front() + (parameters.back() - parameters.front()) * k / 20;
      EXPECT_NEAR(straight->Eval(t), intercept + slope * t,
                  1e-11 * (1 + std::abs(intercept + slope * t)));
    }
    // Parameters that do not rise give nothing.
    std::vector<double> falling = parameters;
    // Exchanging the ends makes the first step go down: 0, 1, 3, 4 becomes 4, 1, 3, 0.
    std::swap(falling.front(), falling.back());
    if (count > 1) {
      EXPECT_EQ(QelMathFunctionX::CreateCubicInterpolation(count, falling.data(), values.data()),
                nullptr);
    }
  }
}

TEST(GeneratedFunctionsTest, CompositionsOfSeveralVariablesFollowTheChainRule) {
  for (unsigned seed = 1; seed <= kFunctionCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const int count = random.Integer(1, 4);
    const WeightedSquares outer(random, count);
    // The operands live on the heap because the raw pointers in xs and xys must stay valid while
    // these vectors grow.
    std::vector<std::unique_ptr<GeneratedWave>> waves;
    std::vector<std::unique_ptr<GeneratedQuadratic>> quadratics;
    std::vector<const QelMathFunctionX*> xs;
    std::vector<const QelMathFunctionXY*> xys;
    for (int i = 0; i < count; ++i) {
      waves.push_back(std::make_unique<GeneratedWave>(random));
      quadratics.push_back(std::make_unique<GeneratedQuadratic>(random));
      xs.push_back(waves.back().get());
      xys.push_back(quadratics.back().get());
    }
    // No count is passed: it is known from outer, so the array must hold one function for each of
    // its variables.
    const std::unique_ptr<QelMathFunctionX> alongT(outer.CreateCompositionX(xs.data()));
    const std::unique_ptr<QelMathFunctionXY> overXY(outer.CreateCompositionXY(xys.data()));
    ASSERT_TRUE(alongT && overXY);
    for (int k = 0; k < 12; ++k) {
      const double t = random.Real(-3, 3), x = random.Real(-2, 2), y = random.Real(-2, 2);
      // These are the inner values, the point at which outer and its partial derivatives have to
      // be evaluated.
      std::vector<double> atT, atXY;
      for (int i = 0; i < count; ++i) {
        atT.push_back(waves[i]->Eval(t));
        atXY.push_back(quadratics[i]->Eval(x, y));
      }
      double slope = 0, slopeX = 0, slopeY = 0;
      for (int i = 0; i < count; ++i) {
        // Each variable adds its outer partial times its inner slope: partials 5 and 2 with slopes
        // 3 and -1 give 15 - 2 = 13.
        slope += outer.EvalFirstDeriv(i, atT.data()) * waves[i]->EvalFirstDeriv(t);
        slopeX += outer.EvalFirstDeriv(i, atXY.data()) * quadratics[i]->EvalFirstDerivX(x, y);
        slopeY += outer.EvalFirstDeriv(i, atXY.data()) * quadratics[i]->EvalFirstDerivY(x, y);
      }
      EXPECT_NEAR(alongT->Eval(t), outer.Eval(atT.data()), Near(outer.Eval(atT.data())));
      EXPECT_NEAR(alongT->EvalFirstDeriv(t), slope, 1e-6 * (1 + std::abs(slope)));
      EXPECT_NEAR(overXY->Eval(x, y), outer.Eval(atXY.data()), Near(outer.Eval(atXY.data())));
      EXPECT_NEAR(overXY->EvalFirstDerivX(x, y), slopeX, 1e-9 * (1 + std::abs(slopeX)));
      EXPECT_NEAR(overXY->EvalFirstDerivY(x, y), slopeY, 1e-9 * (1 + std::abs(slopeY)));
    }
    // The entry is cleared only after the last evaluation of alongT, which was made from this
    // array. With a count of 1 it is the sole entry.
    xs.back() = nullptr;
    EXPECT_EQ(outer.CreateCompositionX(xs.data()), nullptr);
  }
}

// The graph (x, y, q(x, y)) of a quadratic has the Gaussian curvature
// (q_xx q_yy - q_xy^2) / (1 + q_x^2 + q_y^2)^2.
TEST(GeneratedFunctionsTest, TheCurvatureOfAGraphIsItsClosedForm) {
  // These two hold no random state, so all seeds share them.
  const Coordinate x(false), y(true);
  for (unsigned seed = 1; seed <= kFunctionCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const GeneratedQuadratic q(random);
    const std::unique_ptr<QelMathFunctionXY> curvature(CreateSurfaceCurvatureFunction(&x, &y, &q));
    ASSERT_TRUE(curvature);
    for (int k = 0; k < 12; ++k) {
      const double u = random.Real(-2, 2), v = random.Real(-2, 2);
      const double qx = q.EvalFirstDerivX(u, v), qy = q.EvalFirstDerivY(u, v);
      // This is at least 1, so the division below cannot fail. With q_x = 1, q_y = 0, q_xx = 1,
      // q_yy = 0.5 and q_xy = 1 the curvature is (0.5 - 1) / 2^2 = -0.125.
      const double lift = 1 + qx * qx + qy * qy;
      const double expected = (q.EvalSecondDerivXX(u, v) * q.EvalSecondDerivYY(u, v) -
                               q.EvalSecondDerivXY(u, v) * q.EvalSecondDerivXY(u, v)) /
                              (lift * lift);
      EXPECT_NEAR(curvature->Eval(u, v), expected, 1e-12 * (1 + std::abs(expected)))
          << u << ", " << v;
    }
    EXPECT_EQ(CreateSurfaceCurvatureFunction(&x, nullptr, &q), nullptr);
  }
}

}  // namespace
}  // namespace galvorn
