/*
 * Checks the one-variable function classes, their Hermite and quadrature helpers and their
 * streaming against closed forms or against a second way to the same number. One compound
 * function, built by MakeCompound and known in closed form to ExpectIsCompound, is evaluated
 * directly, then as a deep copy and after a round trip through Write and Read, and it serves again
 * for truncated streams and integrals. ExpectJet is the common check of a value with its
 * derivatives. Raw pointers from the helpers and factories go either into a unique_ptr or into a
 * compound that is told to own them. The registry of stream domains is static, so the test that
 * adds an entry also resets it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/numerics/function/debug_tool.h"
#include "galvorn/platform/numerics/function/fraction.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/function/piecewise.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "galvorn/platform/stream/math_stream.h"
#include "support/functions.h"

namespace galvorn {
namespace {

using Function = std::unique_ptr<QelMathFunctionX>;
using Polynomial = std::unique_ptr<QelMathPolynomX>;
// Passed where a compound is built from freshly allocated operands, which it then deletes. Calls
// without it borrow their operands, so these must outlive the compound, as the stack objects in
// the tests do.
constexpr QelMathOwnership kOwn = QelMathOwnership::Own;

// Coefficients run from the constant upwards, in powers of (x - origin), and the degree is their
// count less one. With {1, 2, 1} about 1 this gives 1 + 2 (x - 1) + (x - 1)^2, which is x^2. The
// caller owns the result.
QelMathPolynomX* NewPolynomial(std::vector<double> coefficients, double origin = 0.0) {
  auto* p = new QelMathPolynomX(static_cast<int>(coefficients.size()) - 1, coefficients.data());
  p->SetOrigin(origin);
  return p;
}

// The expected list holds the value, then the first, second and third derivatives, and may stop
// early: two entries check the value and the slope. It must not exceed four, the size of both
// arrays. The separate evaluators and the combined one are held to the same numbers, so an
// override of one that disagrees with the other shows up.
void ExpectJet(const QelMathFunctionX& f, double x, const std::vector<double>& expected) {
  double combined[4];
  f.EvalUpTo(x, 3, combined);
  const double single[] = {f.Eval(x), f.EvalFirstDeriv(x), f.EvalSecondDeriv(x),
                           f.EvalThirdDeriv(x)};
  for (std::size_t order = 0; order < expected.size(); ++order) {
    EXPECT_NEAR(single[order], expected[order], 1e-11) << "order " << order;
    EXPECT_NEAR(combined[order], expected[order], 1e-11) << "order " << order;
  }
}

/// 5 + 2 / (1 + x^2) - 3 x up to 2, and (x - 2) / (x - 1) beyond: every kind of compound function.
Function MakeCompound() {
  // A linear function takes its constant first and its slope second, so this is 1 / (1 + y).
  // Composed below with {1, 2, 1} about 1, which is x^2, it becomes 1 / (1 + x^2).
  const auto inverse = new QelMathFractionX(NewPolynomial({1}), new QelMathLinearX(1, 1),
                                            QelGetDefaultTolerance(), kOwn);
  // The quintic with these coefficients is plain x, so the factors 2 and -3 with the constant 5
  // give 5 + 2 / (1 + x^2) - 3 x.
  const double cubic[] = {0, 1, 0, 0, 0, 0};
  const QelMathFunctionX* terms[] = {
      QelMathFunctionX::CreateCompositionX(inverse, NewPolynomial({1, 2, 1}, 1.0), kOwn),
      new QelMathQuinticX(cubic)};
  const double factors[] = {2, -3};
  const QelMathFunctionX* pieces[] = {
      CreateCombination(2, terms, factors, 5.0, kOwn),
      new QelMathFractionX(new QelMathLinearX(0, 1), new QelMathLinearX(1, 1),
                           QelGetDefaultTolerance(), kOwn)};
  // Each piece is evaluated in the distance from its own starting break. The second is written t /
  // (1 + t) with t = x - 2, which is (x - 2) / (x - 1) in x.
  const double breaks[] = {0, 2, 3};
  return std::make_unique<QelMathPiecewiseX>(2, breaks, pieces, kOwn);
}

// The samples -0.4 and 3.5 lie outside the breaks 0 to 3, so the end pieces must extend beyond
// them. The pieces do not meet at 2, where the first would give 5 + 0.4 - 6 = -0.6 and the second
// gives 0, so the sample at 2 also shows that a break belongs to the piece on its right.
void ExpectIsCompound(const QelMathFunctionX& f) {
  for (const double x : {-0.4, 0.7}) {
    const double d = 1 + x * x;
    ExpectJet(f, x,
              {5 + 2 / d - 3 * x, -4 * x / (d * d) - 3, (12 * x * x - 4) / std::pow(d, 3),
               48 * x * (1 - x * x) / std::pow(d, 4)});
  }
  for (const double x : {2.0, 3.5}) {
    const double d = x - 1;
    ExpectJet(f, x, {1 - 1 / d, 1 / (d * d), -2 / std::pow(d, 3), 6 / std::pow(d, 4)});
  }
}

// Raises QelStreamError when the function holds an operand that cannot be streamed.
QelBytes Write(const QelMathFunctionX& f) {
  QelMathStream stream;
  f.Stream(stream);
  return stream.GetBytes();
}

// Takes the bytes by value, so each call reads its own stream from the start and the same bytes
// can be read again. The unique_ptr takes over the function that UnStream allocates.
Function Read(QelBytes bytes) {
  QelMathStream stream(std::move(bytes));
  return Function(QelMathFunctionGeneral::UnStream(stream, QelGetDefaultTolerance()));
}

TEST(CompoundFunction, MatchesItsClosedFormAlsoWhenCopiedOrStreamed) {
  Function original = MakeCompound();
  ExpectIsCompound(*original);
  ASSERT_TRUE(QelMathFunctionGeneral::IsStreamable(original.get(), 2000));
  const Function copy(original->DeepDuplicate());
  const Function read = Read(Write(*original));
  const Function derivative = Read(Write(*Function(original->CreateDeriv())));
  // The original and the operands it owns are destroyed before the copies are evaluated, so a copy
  // that still pointed into them would not pass unnoticed under a memory checker.
  original.reset();
  ExpectIsCompound(*copy);
  ExpectIsCompound(*read);
  // At 3 the second piece has the derivative 1 / (x - 1)^2 = 1 / 4, then -2 / 8 and 6 / 16.
  ExpectJet(*derivative, 3.0, {0.25, -0.25, 0.375});
  EXPECT_TRUE(Read(Write(QelMathLinearX(1, 2)))->IsATypeOf(QelMathLinearXType));
}

TEST(CompoundFunction, CannotBeCopiedOrStreamedWhenAnOperandCannot) {
  const FormulaX sine([](double x) { return std::sin(x); });
  // The composition borrows sine for both roles. Duplicate shares these operands and so still
  // works, while DeepDuplicate needs a copy of each and answers null when one cannot be made.
  const Function f(QelMathFunctionX::CreateCompositionX(&sine, &sine));
  EXPECT_EQ(f->DeepDuplicate(), nullptr);
  EXPECT_EQ(Function(f->Duplicate())->Eval(0.3), std::sin(std::sin(0.3)));
  EXPECT_FALSE(QelMathFunctionGeneral::IsStreamable(f.get(), 2000));
  EXPECT_THROW(Write(*f), QelStreamError);
}

TEST(CompoundFunction, RefusesTruncatedAndOverNestedStreams) {
  const QelBytes bytes = Write(*MakeCompound());
  // Tries each proper prefix, from no bytes at all to one byte short. The full stream is left out,
  // since it reads well.
  for (auto end = bytes.begin(); end != bytes.end(); ++end) {
    EXPECT_THROW(Read({bytes.begin(), end}), QelStreamError);
  }
  Function nested = std::make_unique<QelMathLinearX>(0, 1);
  for (int i = 0; i < QelMathStream::Nest::kMaxDepth; ++i) {
    // The release must empty the pointer before reset runs, otherwise reset would delete the
    // function that the new composition now owns. After the loop, kMaxDepth compositions enclose
    // the innermost linear function.
    nested.reset(
        QelMathFunctionX::CreateCompositionX(nested.release(), new QelMathLinearX(0, 1), kOwn));
  }
  EXPECT_THROW(Read(Write(*nested)), QelStreamError);
}

TEST(CompoundFunction, FindsTheReaderOfARegisteredDomain) {
  QelMathStream stream;
  // The stream starts with the domain's name, closed by a zero byte, and a short. The double after
  // them is left for the registered reader, which makes it the constant of a linear function.
  for (const char byte : {'T', 'T', '\0'}) stream.WriteUChar(byte);
  stream.WriteShort(16);
  stream.WriteDouble(2.5);
  EXPECT_THROW(Read(stream.GetBytes()), QelStreamError);
  QelMathFunctionGeneral::RegisterStreamDomain("TT", [](short) -> QelMathFunctionReader {
    return [](QelMathStream& in, const QelTolerance&) -> QelMathFunctionX* {
      return new QelMathLinearX(in.ReadDouble(), 0);
    };
  });
  EXPECT_EQ(Read(stream.GetBytes())->Eval(1.0), 2.5);
  // The registry outlasts this test, so the reader is replaced by null to keep it from later
  // tests.
  QelMathFunctionGeneral::RegisterStreamDomain("TT", nullptr);
}

TEST(CompoundFunction, CarriesBreaksThroughAComposition) {
  const double x[] = {0, 1, 4, 9};
  const double y[] = {1, -2, 3, 0};
  const Function spline(QelMathFunctionX::CreateCubicInterpolation(4, x, y));
  const Polynomial square(NewPolynomial({0, 0, 1}));
  const Function f(QelMathFunctionX::CreateCompositionX(spline.get(), square.get()));
  const std::vector<double> bounds = f->GetSmoothPieceBounds({-1.5, 2.7});
  // A break of the spline at y is met where t^2 = y. The break 1 gives -1 and 1, and the break 4
  // gives 2, its other root -2 lying outside the interval. The spline's end at 0 adds no bound at
  // t = 0, and 9 is not reached, since 2.7^2 = 7.29.
  const std::vector<double> expected = {-1.5, -1, 1, 2, 2.7};
  ASSERT_EQ(bounds.size(), expected.size());
  for (std::size_t i = 0; i < bounds.size(); ++i) EXPECT_NEAR(bounds[i], expected[i], 1e-14);
}

TEST(CubicInterpolation, IsNaturalAndC2) {
  const double x[] = {-1, 0.5, 0.7, 3, 4};
  const double y[] = {2, -1, 0, 5, 1};
  const Function spline(QelMathFunctionX::CreateCubicInterpolation(5, x, y));
  for (int i = 0; i < 5; ++i) {
    const double before = x[i] - 1e-14;
    // The derivatives at a knot are compared with those just to its left, so at an inner knot a
    // jump between the two pieces would show. For the first and last knots, where i % 4 is 0, the
    // second derivative must vanish instead: that is the natural end condition.
    ExpectJet(*spline, x[i],
              {y[i], spline->EvalFirstDeriv(before), i % 4 ? spline->EvalSecondDeriv(before) : 0});
  }
  EXPECT_EQ(QelMathFunctionX::CreateCubicInterpolation(1, x, y), nullptr);
  // Swapping the arrays gives abscissae that go down from 2 to -1. Unordered abscissae, like a
  // single point, are answered with null and not with an exception.
  EXPECT_EQ(QelMathFunctionX::CreateCubicInterpolation(5, y, x), nullptr);
}

TEST(FunctionX, DefaultDifferencesStayInTheDomain) {
  FormulaX f([](double x) { return std::exp(x); }, {0, 1});
  FormulaX borrowed([](double x) { return std::exp(x); }, {0, 1});
  f.SetDomain({0, 1});
  // The samples include both ends and points close to them, where a centred difference could step
  // outside [0, 1]. The allowed error grows with the order, because each further derivative
  // divides the rounding error by another power of the step.
  for (const double x : {0.0, 3e-6, 5e-4, 0.4, 1 - 1e-4, 1.0}) {
    EXPECT_NEAR(f.EvalFirstDeriv(x), std::exp(x), 1e-9) << x;
    EXPECT_NEAR(f.EvalSecondDeriv(x), std::exp(x), 1e-5) << x;
    EXPECT_NEAR(f.EvalThirdDeriv(x), std::exp(x), 1e-2) << x;
    // An interval given with the call does the same, and leaves the function as it was.
    double jet[4];
    borrowed.EvalUpTo(x, 3, QelMathInterval(0, 1), jet);
    EXPECT_NEAR(jet[0], std::exp(x), 1e-15) << x;
    EXPECT_NEAR(jet[1], std::exp(x), 1e-9) << x;
    EXPECT_NEAR(jet[2], std::exp(x), 1e-5) << x;
    EXPECT_NEAR(jet[3], std::exp(x), 1e-2) << x;
  }
  // Without a domain of its own or an interval in the call, the difference at 0 steps outside [0,
  // 1], and the formula raises. This shows that the borrowed interval above was not kept.
  EXPECT_THROW(borrowed.EvalFirstDeriv(0), std::out_of_range);
}

TEST(Polynomial, ArithmeticHoldsAcrossOrigins) {
  const Polynomial a(NewPolynomial({1, -2, 0.5, 3, 0.25}, 0.3));
  const Polynomial b(NewPolynomial({-4, 1, 2}, -1.1));
  const double x = 0.83;
  EXPECT_NEAR(Polynomial(Sum(b.get(), a.get()))->Eval(x), a->Eval(x) + b->Eval(x), 1e-13);
  EXPECT_NEAR(Polynomial(Product(a.get(), b.get()))->Eval(x), a->Eval(x) * b->Eval(x), 1e-13);
  // The first polynomial is passed twice, so the result is 2 a + 3 b - 7 a = 3 b - 5 a.
  EXPECT_NEAR(Polynomial(Combination(a.get(), b.get(), a.get(), 2, 3, -7))->Eval(x),
              3 * b->Eval(x) - 5 * a->Eval(x), 1e-13);
  EXPECT_NEAR(Polynomial(Difference(a.get(), 4))->Eval(x), a->Eval(x) - 4, 1e-14);
  EXPECT_NEAR(Polynomial(ThirdDeriv(a.get()))->Eval(x), 18 + 6 * (x - 0.3), 1e-13);
  EXPECT_EQ(Sum(a.get(), nullptr), nullptr);

  QelMathPolynomX shifted = *a;
  // Shifting replaces x by x + 0.6. It changes the object in place, hence the copy, as the
  // original is compared with it.
  shifted.FormalShiftVariable(0.6);
  EXPECT_NEAR(shifted.Eval(x), a->Eval(x + 0.6), 1e-13);
  // The qualified name bypasses the virtual call and runs the base class's general integration, an
  // independent check of the polynomial's own. The limits are reversed, so the sign is covered
  // too.
  EXPECT_NEAR(a->Integrate(2, -1), a->QelMathFunctionX::Integrate(2, -1), 1e-12);
}

TEST(Hermite, ArcsMeetTheirEndData) {
  // The arguments are value, slope and second derivative at 0, the same three at the far end, then
  // the length 2.5.
  const QelMathQuinticX arc(1, -2, 3, 0.5, 4, -6, 2.5);
  ExpectJet(arc, 0, {1, -2, 3});
  ExpectJet(arc, 2.5, {0.5, 4, -6});
  // This evaluator works on the unit interval, so slopes are multiplied by the length and second
  // derivatives by its square: -2 * 2.5 = -5 and 3 * 6.25 = 18.75. The parameter is 0.75 / 2.5 =
  // 0.3.
  EXPECT_NEAR(QelMathEvalHermiteQuintic(1, -5, 18.75, 0.5, 10, -37.5, 0.3), arc.Eval(0.75), 1e-14);
  double cubic[4];
  QelMathPointsToCubic(1, -2, 0.5, 4, 2.5, cubic);
  ExpectJet(QelMathPolynomX(3, cubic), 2.5, {0.5, 4});
}

TEST(Hermite, ManyFunctionsAtOnceGiveTheBitsOfEachAlone) {
  // Odd and even counts, end data over many magnitudes and signs, lengths small and large.
  unsigned state = 2024;
  // A generator with a fixed seed and unsigned wraparound, so each run sees the same data. The
  // middle bits give a fraction from -0.5 up to 0.5, scaled by a power of ten from 1e-6 to 1e6.
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (static_cast<double>((state >> 8) & 0xffff) / 65536.0 - 0.5) *
           std::pow(10.0, static_cast<int>(state % 13) - 6);
  };
  for (const int count : {1, 2, 7, 24}) {
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<double> data[6];
      for (std::vector<double>& values : data) {
        for (int i = 0; i < count; ++i) values.push_back(next());
      }
      // The small addend keeps the length above 0 when the generator returns 0, since a zero
      // length is refused.
      const double length = std::abs(next()) + 1e-9;
      std::vector<double> together(6 * count), alone(6 * count);
      QelMathHermiteQuintics(count, data[0].data(), data[1].data(), data[2].data(), data[3].data(),
                             data[4].data(), data[5].data(), length, together.data());
      for (int i = 0; i < count; ++i) {
        QelMathHermiteQuintic(data[0][i], data[1][i], data[2][i], data[3][i], data[4][i],
                              data[5][i], length, alone.data() + 6 * i);
      }
      for (int k = 0; k < 6 * count; ++k) {
        // Comparing bits is stricter than comparing doubles: it tells 0 from -0 and lets equal NaN
        // patterns match. Both arrays hold six consecutive coefficients for each function.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(together[k]), std::bit_cast<std::uint64_t>(alone[k]))
            << count << " " << k;
      }
    }
  }
  const double one = 1.0;
  double coefficients[6];
  EXPECT_THROW(QelMathHermiteQuintics(1, &one, &one, &one, &one, &one, &one, 0.0, coefficients),
               QelMathInputError);
}

TEST(FunctionX, RefusesBadInput) {
  const QelMathLinearX line(-1, 1);
  const QelMathFunctionX* pieces[] = {&line, &line};
  // The repeated 1 would leave the second piece with no length, and breaks must strictly increase.
  const double breaks[] = {0, 1, 1};
  EXPECT_THROW(QelMathPiecewiseX(2, breaks, pieces), QelMathInputError);
  EXPECT_THROW(QelMathPolynomX(-1), QelMathInputError);
  EXPECT_THROW(QelMathQuinticX(0, 0, 0, 1, 0, 0, 0), QelMathInputError);
  EXPECT_THROW(GetGaussLegendreRule(33), QelMathInputError);
  const QelMathLinearX negative(-3, 0);
  // The denominator x - 1 vanishes at 1. A fraction answers a pole with the infinite value, here
  // negative like its numerator, and does not raise.
  EXPECT_EQ(QelMathFractionX(&negative, &line).Eval(1.0), -QelMathInfinite);
}

TEST(Quadrature, GaussRulesAreExactUpToTheirDegree) {
  for (int count = 1; count <= kMaxGaussNodes; ++count) {
    // A rule of n nodes is exact up to degree 2 n - 1. The integral of that power over [0, 1] is 1
    // / (2 n), so multiplying by 2 n must give 1: with 3 nodes, x^5 integrates to 1 / 6.
    const auto power = [&](double x) { return std::pow(x, 2 * count - 1); };
    EXPECT_NEAR(GetGaussLegendreRule(count).Integrate(power, 0, 1) * 2 * count, 1, 1e-14) << count;
  }
}

TEST(Quadrature, AdaptsToPeaksAndTellsWhenItCannot) {
  bool converged = false;
  // This is the derivative of atan(1000 x), a peak of height 1000 at 0, which explains the closed
  // form.
  const auto peak = [](double x) { return 1e-3 / (1e-6 + x * x); };
  EXPECT_NEAR(IntegrateAdaptively(peak, -1, 2, 1e-12, &converged), std::atan(1e3) + std::atan(2e3),
              4e-12);
  EXPECT_TRUE(converged);
  IntegrateAdaptively([](double x) { return 1 / x; }, 0, 1, 1e-12, &converged);
  EXPECT_FALSE(converged);
  // The first piece contributes 10 + 2 atan 2 - 6 up to 2, and the second 1 - log 2 from 2 to 3.
  EXPECT_NEAR(MakeCompound()->Integrate(0, 3), 5 + 2 * std::atan(2) - std::log(2), 1e-12);
}

// A polynomial of a polynomial is one, about the inner one's origin; anything else composes as a
// view. Both, and the combinations, answer the closed form.
TEST(FormalOperations, ComposeAndCombineInClosedFormWhereTheyCan) {
  const Polynomial outer(NewPolynomial({1, -2, 0, 0.5}, 0.7));  // 1 - 2 (y - .7) + (y - .7)^3 / 2
  const Polynomial inner(NewPolynomial({0.3, 1.5, -0.25}, -1.2));
  const auto p = [](double y) { return 1 - 2 * (y - 0.7) + 0.5 * std::pow(y - 0.7, 3); };
  const auto q = [](double t) { return 0.3 + 1.5 * (t + 1.2) - 0.25 * (t + 1.2) * (t + 1.2); };
  const Function composed(outer->FormalCompositionX(inner.get()));
  ASSERT_TRUE(composed->IsATypeOf(QelMathPolynomXType));
  // The cast relies on the type asserted just above. An outer degree of 3 and an inner degree of 2
  // multiply to 6.
  EXPECT_EQ(static_cast<const QelMathPolynomX&>(*composed).GetDegree(), 6);
  const FormulaX sine([](double x) { return std::sin(x); });
  const Function ofSine(outer->FormalCompositionX(&sine));
  EXPECT_FALSE(ofSine->IsATypeOf(QelMathPolynomXType));
  const Function combined(outer->FormalCombination(2.0, inner.get(), -3.0, 0.5));
  EXPECT_TRUE(combined->IsATypeOf(QelMathPolynomXType));
  const Function withSine(sine.FormalCombination(-1.0, outer.get(), 2.0));
  for (const double t : {-2.3, -0.4, 0.9, 3.1}) {
    EXPECT_NEAR(composed->Eval(t), p(q(t)), 1e-12 * (1 + std::abs(p(q(t))))) << t;
    EXPECT_NEAR(ofSine->Eval(t), p(std::sin(t)), 1e-13) << t;
    EXPECT_NEAR(combined->Eval(t), 2 * p(t) - 3 * q(t) + 0.5, 1e-12 * (1 + std::abs(p(t)))) << t;
    EXPECT_NEAR(withSine->Eval(t), 2 * p(t) - std::sin(t), 1e-12 * (1 + std::abs(p(t)))) << t;
  }
  EXPECT_EQ(outer->FormalCompositionX(nullptr), nullptr);
  EXPECT_EQ(outer->FormalCombination(1.0, nullptr, 1.0), nullptr);
}

// The integrals to a relative or an absolute tolerance meet it on every smooth piece, and tell
// when the quadrature's bound stopped them first.
TEST(FormalOperations, IntegralsMeetTheToleranceAsked) {
  const Function compound = MakeCompound();
  const double exact = 5 + 2 * std::atan(2) - std::log(2);
  bool converged = false;
  for (const double tolerance : {1e-4, 1e-8, 1e-13}) {
    SCOPED_TRACE(tolerance);
    EXPECT_NEAR(compound->IntegrateAbsOrRel(0, 3, tolerance, false, &converged), exact, tolerance);
    EXPECT_TRUE(converged);
    // Reversed limits must change the sign, and the allowance here scales with the size of the
    // integral, about 6.52.
    EXPECT_NEAR(compound->IntegrateRelative(3, 0, tolerance, &converged), -exact,
                std::max(tolerance * 4, 1e-14) * exact);
    EXPECT_TRUE(converged);
    // Compared exactly, since both calls must run the same computation.
    EXPECT_EQ(compound->IntegrateAbsOrRel(0, 3, tolerance, true),
              compound->IntegrateRelative(0, 3, tolerance));
  }
  const FormulaX inverse([](double x) { return 1 / x; }, {0, 1});
  inverse.IntegrateAbsOrRel(0, 1, 1e-6, false, &converged);
  EXPECT_FALSE(converged);
  // A tolerance not above 0 is refused alike by both, relative or absolute, with its value.
  struct Refused {
    double tolerance;
    bool relative;
    bool throughAbsOrRel;
    const char* detail;
  };
  // The messages name the parameter of the function that was called, so IntegrateAbsOrRel has to
  // check before it hands a relative request on. The NaN is refused only if the check asks whether
  // the tolerance is above 0, as each ordered comparison with a NaN is false.
  const Refused refused[] = {
      {-1e-9, false, true, ": tolerance, -1e-09 is not above 0"},
      {0, true, true, ": tolerance, 0 is not above 0"},
      {0, true, false, ": relativeTolerance, 0 is not above 0"},
      {-0.5, true, false, ": relativeTolerance, -0.5 is not above 0"},
      {std::nan(""), true, false, ": relativeTolerance, nan is not above 0"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.detail);
    try {
      if (r.throughAbsOrRel) {
        compound->IntegrateAbsOrRel(0, 3, r.tolerance, r.relative);
      } else {
        compound->IntegrateRelative(0, 3, r.tolerance);
      }
      ADD_FAILURE() << "the tolerance was taken";
    } catch (const QelMathInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u);
      EXPECT_NE(std::string(error.what()).find(r.detail), std::string::npos) << error.what();
    }
  }
}

/// A hat 0.004 wide about 0.3037 on [0, 1], zero elsewhere, that asks for `steps` steps.
class Hat : public QelMathFunctionX {
 public:
  explicit Hat(int steps) : _Steps(steps) {}
  using QelMathFunctionX::Eval;
  double Eval(const double& x) const override {
    // Equals 1 at 0.3037 and falls to 0 at 0.3017 and 0.3057.
    return std::max(0.0, 1 - std::abs(x - 0.3037) / 0.002);
  }
  int GetChebyshevConfidenceParametre() const override { return _Steps; }

 private:
  int _Steps;
};

// The image of a domain is the least and the greatest value on it, ends included: a cubic's at the
// roots of its derivative, a fraction's by the sampled search, which finds a peak as narrow as its
// steps only when the function asks for enough of them.
TEST(FormalOperations, TheImageOfADomainIsItsLeastAndGreatestValue) {
  const Polynomial cubic(NewPolynomial({0, -3, 0, 1}));  // x^3 - 3 x
  QelMathDiagnostic diagnostic = QelMathKO;
  // The derivative vanishes at -1 and 1, with values 2 and -2. The ends give -8.125 and -0.187, so
  // the least value comes from an end and the greatest from a root.
  const QelMathInterval image = cubic->ComputeOptimalImage({-2.5, 1.7}, &diagnostic);
  EXPECT_EQ(diagnostic, QelMathOK);
  EXPECT_NEAR(image.GetStart(), -8.125, 1e-12);
  EXPECT_NEAR(image.GetEnd(), 2, 1e-12);
  const QelMathFractionX bump(NewPolynomial({1}), NewPolynomial({1, 0, 1}),
                              QelGetDefaultTolerance(), kOwn);
  const QelMathInterval bumpImage = bump.ComputeOptimalImage({-1, 3});
  EXPECT_NEAR(bumpImage.GetStart(), 0.1, 1e-12);
  EXPECT_NEAR(bumpImage.GetEnd(), 1, 1e-9);
  EXPECT_EQ(bump.GetChebyshevConfidenceParametre(), 64);
  // Over [0, 1], 64 steps average 0.0156, nearly four times the hat's width, so the search passes
  // over it and sees zeros. With 1024 they average about 0.001, and some land on the hat.
  EXPECT_EQ(Hat(64).ComputeOptimalImage({0, 1}).GetEnd(), 0);
  EXPECT_NEAR(Hat(1024).ComputeOptimalImage({0, 1}).GetEnd(), 1, 1e-6);
}

// A search that fails tells the caller who gave a diagnostic, and raises for one who gave none:
// its image may be a NaN, or the start's value only.
TEST(FormalOperations, AFailedImageIsToldOrRefused) {
  const FormulaX root([](double x) { return std::sqrt(x); }, {-4, 4});
  const FormulaX line([](double x) { return 2 * x; });
  struct Case {
    const char* name;
    const QelMathFunctionX& f;
    QelMathInterval domain;
    const char* detail;
  };
  const Case cases[] = {
      {"an infinite domain", line, {0, HUGE_VAL}, "[0, inf] is not a finite interval"},
      {"a NaN domain", line, {std::nan(""), 1}, "[nan, 1] is not a finite interval"},
      {"a function of no value on half the domain",
       root,
       {-3, 1},
       "[-3, 1] holds a value of the function that is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to the opposite of the expected answer, so the check fails if the search leaves it
    // untouched.
    QelMathDiagnostic diagnostic = QelMathOK;
    // The line is not evaluated at a NaN start: it would raise.
    if (!std::isnan(c.domain.GetStart())) {
      c.f.ComputeOptimalImage(c.domain, &diagnostic);
      EXPECT_EQ(diagnostic, QelMathKO);
    }
    try {
      c.f.ComputeOptimalImage(c.domain);
      ADD_FAILURE() << "a failed search was answered";
    } catch (const QelMathInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u);
      EXPECT_NE(std::string(error.what()).find(c.detail), std::string::npos) << error.what();
    }
  }
  // The same function succeeds where it is finite, so the refusal above depends on the domain
  // asked for.
  const QelMathInterval image = root.ComputeOptimalImage({0.25, 4});
  EXPECT_NEAR(image.GetStart(), 0.5, 1e-12);
  EXPECT_NEAR(image.GetEnd(), 2, 1e-12);
}

TEST(FunctionDebugTool, PrintsOneLineASample) {
  const QelTraceCapture capture;
  const Polynomial square(NewPolynomial({0, 0, 1}));
  // Takes 3 evenly spaced samples of the derivative of order 1, hence 2 x in the second column:
  // 1.5 gives 3, not 2.25. The capture is created first so that it receives the output.
  QelMathFunctionDebugTool(QelVyrOutput::GetOut()).SampleDump(*square, {1, 2}, 3, 1);
  EXPECT_EQ(capture.GetText(), "1 2\n1.5 3\n2 4\n");
}

}  // namespace
}  // namespace galvorn
