/*
 * Checks the searches for highest and lowest points of functions of one, two and many variables,
 * along with numerical derivatives and compositions. Expected answers come from closed forms or
 * from a dense scan of the same function. The searches over an interval or a rectangle append
 * their point to the caller's set, so a test can run several in a row and compare all coordinates
 * at the end. Minimize on a function of many variables instead takes starting points from its set
 * and leaves the answer there.
 */
#include "galvorn/platform/numerics/solver/extrema.h"

#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <utility>

#include "galvorn/platform/numerics/function/function_rn.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "support/functions.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using testing::Pointwise;
using Values = std::vector<double>;

/// Rosenbrock's valley, lowest at (1, ..., 1).
class Valley : public QelMathFunctionRN {
 public:
  // The height scales the values without moving the lowest point, so one expected answer serves
  // heights from 1e-14 to 1e14.
  explicit Valley(int size, double height = 1.0) : QelMathFunctionRN(size), _Height(height) {}
  using QelMathFunctionRN::Eval;
  // Overriding one Eval would hide the base's other overloads, hence the using declaration; the
  // derivative test calls the overload that also takes a mask and output arrays.
  double Eval(const double* x) const override {
    double sum = 0;
    for (int i = 0; i + 1 < GetNumberOfVariables(); ++i) {
      sum += 100 * std::pow(x[i + 1] - x[i] * x[i], 2) + std::pow(1 - x[i], 2);
    }
    return _Height * sum;
  }

 private:
  double _Height;
};

/// a u v + b u + c v^2 + d, with its first derivatives in closed form.
class Quadric : public QelMathFunctionXY {
 public:
  Quadric(double a, double b, double c, double d) : _A(a), _B(b), _C(c), _D(d) {}
  using QelMathFunctionXY::Eval;
  double Eval(double u, double v) const override { return _A * u * v + _B * u + _C * v * v + _D; }
  double EvalFirstDerivX(double /*u*/, double v) const override { return _A * v + _B; }
  double EvalFirstDerivY(double u, double v) const override { return _A * u + 2 * _C * v; }
  // Accepts masks 0 to 3 only, in keeping with a class that supplies its value and first
  // derivatives but no second ones.
  bool IsOption(int mask) const override { return mask >= 0 && mask < 4; }

 private:
  double _A, _B, _C, _D;
};

TEST(ExtremaX, NoSampleBeatsTheMaximumOfATinyPolynomial) {
  // The roots are 0.05 + 0.011 i^2, from 0.05 to 0.941, so nine of the ten lie in [0, 0.9] and the
  // polynomial has many local peaks there. The factor -1e-14 makes its values tiny, so a search
  // that took small values for zero would miss the highest peak.
  const double size = -1e-14;
  QelMathPolynomX p(0, &size);
  for (int i = 0; i < 10; ++i) Product(p, QelMathLinearX(-0.011 * i * i - 0.05, 1), p);
  // Wraps the same polynomial as a plain formula, so the search is also run on a function whose
  // type does not reveal its coefficients.
  const FormulaX opaque([&](double x) { return p.Eval(x); }, {0, 0.9});
  double highest = -1;
  for (int k = 0; k <= 100000; ++k) highest = std::max(highest, p.Eval(0.9e-5 * k));
  for (const QelMathFunctionX* f : std::initializer_list<const QelMathFunctionX*>{&p, &opaque}) {
    QelMathSetOfPointsND result(1);
    EXPECT_EQ(MaximizeFunctionX(*f, {0, 0.9}, result), QelMathOK);
    ASSERT_EQ(result.GetNumberOfPoints(), 1);
    EXPECT_GE(p.Eval(*result.GetPoint(0)), highest * (1 - 1e-11));  // Horner's rounding
  }
}

// The five searches share one set, and the expected list follows their order. Both constants tie
// everywhere and give the lower end 1; -x^2 is lowest at the end 2, where it is -4 against -1 at
// the other end; the sine reaches 1 three times in [0, 20] and the first, pi / 2, is wanted.
TEST(ExtremaX, GivesEndsTheLowestOfATieAndAPointOnFailure) {
  QelMathSetOfPointsND result(1);
  EXPECT_EQ(MinimizeFunctionX(QelMathLinearX(3, 0), {1, 2}, result), QelMathOK);
  EXPECT_EQ(MinimizeFunctionX(FormulaX([](double) { return 3.0; }), {1, 2}, result), QelMathOK);
  MinimizeFunctionX(FormulaX([](double x) { return -x * x; }), {-1, 2}, result);
  MaximizeFunctionX(FormulaX([](double x) { return std::sin(x); }), {0, 20}, result);
  // The logarithm has no finite value on the negative part of the interval, so the search reports
  // failure, yet it must still add a point, here the upper end 3.
  EXPECT_EQ(MaximizeFunctionX(FormulaX([](double x) { return std::log(x); }), {-1, 3}, result),
            QelMathKO);
  EXPECT_THAT(CoordsOf(result), Pointwise(DoubleNear(1e-7), Values{1, 1, 2, QelPIBY2, 3}));
}

TEST(ExtremaX, FindsTheLargestNormOfAVectorOfPolynomialsWithOrWithoutItsThirdCoordinate) {
  // Three origins, so that the squares are summed about one of them: the planar norm peaks near
  // 1/3 on x, the spatial one near 0.6 where z takes over.
  const double xCoefficients[] = {1, 2, -3};
  const double yCoefficients[] = {0.2, 0.1};
  const double zCoefficients[] = {1.6, 0, -3};
  const QelMathPolynomX x(2, xCoefficients);
  QelMathPolynomX y(1, yCoefficients);
  y.SetOrigin(1);
  QelMathPolynomX z(2, zCoefficients);
  z.SetOrigin(0.8);
  const QelMathInterval interval(0, 1.2);
  // A null third coordinate asks for the planar norm, so the same data must give two different
  // peaks.
  for (const QelMathPolynomX* third : std::initializer_list<const QelMathPolynomX*>{&z, nullptr}) {
    const auto norm = [&](double t) {
      return std::hypot(x.Eval(t), y.Eval(t), third ? third->Eval(t) : 0.0);
    };
    double highest = -1;
    double where = 0;
    for (int k = 0; k <= 120000; ++k) {
      const double t = 1e-5 * k;
      if (norm(t) > highest) {
        highest = norm(t);
        where = t;
      }
    }
    QelMathSetOfPointsND result(1);
    EXPECT_EQ(MaximizeVectorNormX(x, y, third, interval, result), QelMathOK);
    ASSERT_EQ(result.GetNumberOfPoints(), 1);
    EXPECT_GE(norm(*result.GetPoint(0)), highest * (1 - 1e-12));
    // The position is held less tightly than the value, because the norm is flat around its peak
    // and the scan itself only steps by 1e-5.
    EXPECT_NEAR(*result.GetPoint(0), where, 1e-3);
  }
}

TEST(ExtremaXY, FindsAnInnerPeakAndALowPointOnTheBorder) {
  // The peak is at x = 1 where the sine is 1, at y = 50 pi. The lowest point needs the sine at -1,
  // at y = 150 pi, and the border x = 4.1, where the bracket is about 0.068 - 0.096 = -0.028,
  // against about 0.157 at x = 0.2.
  const FormulaXY f([](double x, double y) {
    return 1e-14 * (x * std::exp(-x) * (2 + std::sin(0.01 * y)) - 0.01 * std::pow(x - 1, 2));
  });
  QelMathSetOfPointsND result(2);
  EXPECT_EQ(MaximizeFunctionXY(f, {0.2, 4.1}, {0, 600}, result), QelMathOK);
  EXPECT_EQ(MinimizeFunctionXY(f, {0.2, 4.1}, {0, 600}, result), QelMathOK);
  EXPECT_THAT(CoordsOf(result),
              Pointwise(DoubleNear(1e-3), Values{1, 50 * QelPI, 4.1, 150 * QelPI}));
}

TEST(ExtremaXY, NewtonDescendsAValleyAndStopsAtABound) {
  const FormulaXY f([](double x, double y) { return Valley(2).Eval(Values{x, y}.data()); });
  for (const double bound : {2.0, 0.5}) {
    // Both coordinates hold the start on entry and the answer on return. For a fixed x the valley
    // is lowest at y = x^2, so the bound 0.5 must stop the descent at (0.5, 0.25), while the bound
    // 2 leaves (1, 1) within reach.
    double x = -1.2, y = 1;
    EXPECT_EQ(MinimizeNewtonFunctionXY(f, x, y, {-2, bound}, {-1, 3}), QelMathOK);
    EXPECT_NEAR(x, std::min(bound, 1.0), 1e-6);
    EXPECT_NEAR(y, x * x, 1e-6);
  }
}

TEST(FunctionRN, MinimizesAtAnyHeightAndWithinBounds) {
  for (const double height : {1.0, 1e-14, 1e14}) {
    const std::vector<QelMathInterval> sides(12, {-100, 100});
    // The set is empty here, so the search gets no starting point from the caller.
    QelMathSetOfPointsND points(12);
    EXPECT_EQ(Valley(12, height).Minimize(QelMathIntervalND(12, sides.data()), points), QelMathOK);
    EXPECT_THAT(CoordsOf(points), Pointwise(DoubleNear(1e-5), Values(12, 1.0))) << height;
  }
  const QelMathInterval sides[] = {{-2, 0.5}, {-1, 3}};
  QelMathSetOfPointsND points(2);
  points.AddPoint(Values{-1.2, 1}.data());
  // This second start lies outside the box. The set must end up holding the single answer, with
  // neither start left in it.
  points.AddPoint(Values{9, 9}.data());
  EXPECT_EQ(Valley(2).Minimize(QelMathIntervalND(2, sides), points), QelMathOK);
  EXPECT_THAT(CoordsOf(points), Pointwise(DoubleNear(1e-6), Values{0.5, 0.25}));
}

TEST(FunctionRN, DifferencesAndRestrictionsMatchTheClosedForm) {
  const Valley valley(2);
  Values gradient(2), hessian(4);
  // The value is not requested, so its pointer is null. At (0.5, 2) the term y - x^2 is 1.75,
  // which gives the gradient -400 * 0.5 * 1.75 - 2 * 0.5 = -351 and 200 * 1.75 = 350.
  valley.Eval(Values{0.5, 2}.data(), 6, nullptr, gradient.data(), hessian.data());
  EXPECT_THAT(gradient, Pointwise(DoubleNear(1e-6), Values{-351, 350}));
  EXPECT_THAT(hessian, Pointwise(DoubleNear(1e-4), Values{-498, -200, -200, 200}));

  // The path is (0.5, 2 t), which at t = 1 passes through the point tested above. Only y moves, at
  // speed 2, so the derivative along the path is 2 * 350 = 700.
  const QelMathLinearX x(0.5, 0), y(0, 2);
  const QelMathFunctionX* path[] = {&x, &y};
  const std::unique_ptr<QelMathFunctionX> along(valley.CreateCompositionX(path));
  EXPECT_EQ(along->Eval(1.0), 306.5);
  EXPECT_NEAR(along->EvalFirstDeriv(1.0), 700, 1e-6);
}

// h(u, v) = valley(a, b) with a = u v + 0.3 and b = u - 2 v^2, against the chain rule on the
// valley's closed-form derivatives; the surface is uneven on purpose, so swapped roles show.
TEST(FunctionRN, SurfaceCompositionFollowsTheChainRule) {
  const Valley valley(2);
  const Quadric a(1, 0, 0, 0.3), b(0, 1, -2, 0);
  const QelMathFunctionXY* surface[] = {&a, &b};
  const std::unique_ptr<QelMathFunctionXY> h(valley.CreateCompositionXY(surface));
  ASSERT_TRUE(h);
  for (const auto& [u, v] : {std::pair{0.7, -0.4}, {-1.3, 0.9}, {2.1, 0.25}}) {
    const double pa = u * v + 0.3, pb = u - 2 * v * v;
    const double fa = -2 * (1 - pa) - 400 * pa * (pb - pa * pa), fb = 200 * (pb - pa * pa);
    const double faa = 2 - 400 * pb + 1200 * pa * pa, fab = -400 * pa, fbb = 200;
    const double hu = fa * v + fb, hv = fa * u - 4 * v * fb;
    const double huu = faa * v * v + 2 * fab * v + fbb;
    // The lone fa comes from the mixed derivative of a = u v, which is 1. A composition that
    // dropped the inner functions' second derivatives would fail here while still getting huu
    // right, since neither a nor b is curved along u.
    const double huv = (faa * u - 4 * v * fab) * v + fa + fab * u - 4 * v * fbb;
    const double scale = 1 + std::abs(hu) + std::abs(hv);
    EXPECT_EQ(h->Eval(u, v), valley.Eval(Values{pa, pb}.data()));
    double f = 0, fu = 0, fv = 0, fuu = 0, fuv = 0, fvv = 0;
    h->Eval(u, v, kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv, &f, &fu, &fv, &fuu, &fuv, &fvv);
    EXPECT_EQ(f, h->Eval(u, v));
    EXPECT_NEAR(fu, hu, 1e-6 * scale) << u << ' ' << v;
    EXPECT_NEAR(fv, hv, 1e-6 * scale) << u << ' ' << v;
    // The separate first derivative calls must equal the combined one exactly, not just within a
    // tolerance.
    EXPECT_EQ(fu, h->EvalFirstDerivX(u, v));
    EXPECT_EQ(fv, h->EvalFirstDerivY(u, v));
    EXPECT_NEAR(fuu, huu, 1e-4 * (1 + std::abs(huu))) << u << ' ' << v;
    EXPECT_NEAR(fuv, huv, 1e-4 * (1 + std::abs(huv))) << u << ' ' << v;
  }
  // A null entry or a null array must give a null result instead of a composition that fails when
  // evaluated.
  const QelMathFunctionXY* missing[] = {&a, nullptr};
  EXPECT_EQ(valley.CreateCompositionXY(missing), nullptr);
  EXPECT_EQ(valley.CreateCompositionXY(nullptr), nullptr);
}

}  // namespace
}  // namespace galvorn
