/*
 * Checks the differentiation of B-spline multiforms, their product with a polynomial and the
 * continuity test at curve junctions. The first two are compared point by point with values
 * computed from the source form, so those checks do not depend on how the result's poles are laid
 * out. Both return a raw pointer that the caller owns, which the tests hold in a unique_ptr or
 * delete at once. Unusable input has two outcomes: a null argument gives a null result, while a
 * form that cannot be handled raises a QelError.
 */
#include "galvorn/surface/fill/multiform_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/polynomial.h"

namespace galvorn {
namespace {

// Two cubic forms over [2, 5] with a double knot at 3.2: 7 poles each.
QelFrFNurbsMultiForm TwoFormCubic(int rational = 0) {
  const double knots[] = {2.0, 3.2, 4.1, 5.0};
  // The multiplicities add up to 11, which at degree 3 leaves 11 - 3 - 1 = 7 poles a form. The
  // double knot leaves the cubic only C1 at 3.2, so its first derivative is still continuous
  // there.
  const int multiplicities[] = {4, 2, 1, 4};
  std::unique_ptr<QelError> error;
  QelKnotVector vector(nullptr, error, 3, 0, 4, knots, multiplicities);
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int j = 0; j < 7; ++j) {
    poles.emplace_back(j, std::sin(j), 0.3 * j * j);
    poles.emplace_back(-j, 2.0 + std::cos(j), 1.0 - j);
    // Pushed twice because the two poles added at each j share one weight.
    weights.push_back(1.0 + 0.1 * j);
    weights.push_back(1.0 + 0.1 * j);
  }
  return QelFrFNurbsMultiForm(nullptr, poles.data(), rational, vector, 3, 2,
                              rational ? weights.data() : nullptr);
}

// The divisor is at least 1, so the error is relative for large references and absolute for small
// ones, and a zero reference divides nothing by zero.
double Relative(const QelMathVector& difference, const QelMathVector& reference) {
  return difference.Norm() / std::max(1.0, reference.Norm());
}

TEST(DeriveMultiForm, MatchesTheFirstDerivativeAndKeepsTheDoubleKnot) {
  const QelFrFNurbsMultiForm cubic = TwoFormCubic();
  std::unique_ptr<QelFrFNurbsMultiForm> derived(DeriveMultiForm(&cubic));
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->GetDegree(), 2);
  // Interior knots keep their multiplicity while the end ones drop to 3: 3 + 2 + 1 + 3 = 9 knots,
  // less degree 2 and 1, give 6 poles.
  EXPECT_EQ(derived->GetNumberOfCPsByForm(), 6);
  const QelKnotVector& knots = *derived->GetKnotVector();
  ASSERT_EQ(knots.GetNumberOfKnots(), 4);
  EXPECT_EQ(knots.GetKnotMultiplicity(2), 2);
  EXPECT_EQ(knots.GetKnotMultiplicity(3), 1);
  for (int form = 1; form <= 2; ++form) {
    for (int i = 0; i <= 40; ++i) {
      // The step is 0.075, so i = 16 falls on the double knot 3.2 and i = 28 on the simple knot
      // 4.1, up to rounding.
      const double t = 2.0 + 3.0 * i / 40.0;
      QelMathPoint point;
      QelMathVector d1;
      cubic.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &d1, nullptr,
                            nullptr, form);
      const QelMathPoint value = derived->EvalPoint(t, form);
      EXPECT_LT(Relative(value - QelMathPoint(d1), d1), 1e-9) << t << " form " << form;
    }
  }
}

// A short first arc is no coincidence of knots: its span is far above the parametric resolution.
TEST(DeriveMultiForm, DerivesAcrossAShortArcAndRefusesCoincidentKnots) {
  auto cubicWithFirstArc = [](double length) {
    const double knots[] = {0.0, length, 1.0};
    const int multiplicities[] = {4, 1, 4};
    std::unique_ptr<QelError> error;
    QelKnotVector vector(nullptr, error, 3, 0, 3, knots, multiplicities);
    // Knots even 1e-10 apart must be accepted here, so that the error expected further down comes
    // from the derivation.
    EXPECT_EQ(error, nullptr);
    const std::vector<QelMathPoint> poles = {
        {0, 0, 0}, {1e-4, 2e-4, 0}, {1, 2, 1}, {3, 1, 2}, {4, 3, 1}};
    return QelFrFNurbsMultiForm(nullptr, poles.data(), 0, vector, 3, 1, nullptr);
  };
  const QelFrFNurbsMultiForm shortArc = cubicWithFirstArc(2e-4);
  std::unique_ptr<QelFrFNurbsMultiForm> derived(DeriveMultiForm(&shortArc));
  ASSERT_NE(derived, nullptr);
  // Takes both ends, the middle of the short arc, its closing knot and the long arc. At 0 the
  // derivative is 3 * (1e-4, 2e-4, 0) / 2e-4 = (1.5, 3, 0), an ordinary size despite the tiny
  // span.
  for (const double t : {0.0, 1e-4, 2e-4, 0.3, 1.0}) {
    QelMathPoint point;
    QelMathVector d1;
    shortArc.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &d1, nullptr,
                             nullptr, 1);
    EXPECT_LT(Relative(derived->EvalPoint(t, 1) - QelMathPoint(d1), d1), 1e-9) << t;
  }
  const QelFrFNurbsMultiForm sliver = cubicWithFirstArc(1e-10);
  try {
    delete DeriveMultiForm(&sliver);
    ADD_FAILURE() << "nothing raised";
  } catch (const QelError& error) {
    EXPECT_EQ(error.GetId(), 0x2000cu);
  }
}

TEST(MultiplyMultiFormByPolynom, MatchesTheLawTimesTheCurve) {
  const QelFrFNurbsMultiForm cubic = TwoFormCubic();
  const double coefficients[] = {1.0, 0.5, -0.2};
  const QelMathPolynomX law(2, coefficients);
  std::unique_ptr<QelFrFNurbsMultiForm> product(MultiplyMultiFormByPolynom(&cubic, &law));
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->GetDegree(), 5);
  for (int form = 1; form <= 2; ++form) {
    for (int i = 0; i <= 40; ++i) {
      const double t = 2.0 + 3.0 * i / 40.0;
      // The law's variable is measured from the start of the whole range, not from each arc: at
      // the knot 4.1 it is 2.1. Subtracting the origin turns the point into a vector that can be
      // scaled.
      const QelMathVector expected =
          (cubic.EvalPoint(t, form) - QelMathPoint()) * law.Eval(t - 2.0);
      const QelMathVector value = product->EvalPoint(t, form) - QelMathPoint();
      EXPECT_LT(Relative(value - expected, expected), 1e-9) << t << " form " << form;
    }
  }
}

TEST(MultiformUtilities, RefuseWhatTheyCannotHandle) {
  EXPECT_EQ(DeriveMultiForm(nullptr), nullptr);
  const QelFrFNurbsMultiForm cubic = TwoFormCubic();
  EXPECT_EQ(MultiplyMultiFormByPolynom(&cubic, nullptr), nullptr);
  const QelFrFNurbsMultiForm rational = TwoFormCubic(1);
  const QelMathPolynomX one;
  // Gives 0 when nothing is raised. The calls delete what they get, so an unexpected result fails
  // the comparison without leaking.
  auto codeOf = [](auto&& call) {
    try {
      call();
    } catch (const QelError& error) {
      return error.GetId();
    }
    return 0u;
  };
  EXPECT_EQ(codeOf([&] { delete DeriveMultiForm(&rational); }), 0x2000cu);
  EXPECT_EQ(codeOf([&] { delete MultiplyMultiFormByPolynom(&rational, &one); }), 0x2000cu);
  // Two forms in the plane are refused by the product; one is accepted.
  std::vector<QelMathPoint> planar = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}};
  const QelKnotVector arc = QelKnotVector::CreateOneArc(1, 0.0, 1.0);
  // The four planar points serve as two lines of two poles here, and as the four poles of one
  // cubic below.
  const QelFrFNurbsMultiForm two(nullptr, planar.data(), 0, arc, 2, 2);
  EXPECT_EQ(codeOf([&] { delete MultiplyMultiFormByPolynom(&two, &one); }), 0x2000cu);
  const QelFrFNurbsMultiForm single(nullptr, planar.data(), 0, QelKnotVector::CreateOneArc(3, 0, 1),
                                    2, 1);
  const double half[] = {0.5};
  const QelMathPolynomX constant(0, half);
  std::unique_ptr<QelFrFNurbsMultiForm> scaled(MultiplyMultiFormByPolynom(&single, &constant));
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->GetDegree(), 3);
  // A constant law keeps degree 3 and scales the poles: the last one, at X = 2, goes to 2 * 0.5 =
  // 1.
  EXPECT_NEAR(scaled->GetOneControlPoint(4).GetX(), 1.0, 1e-12);
}

TEST(QelCheckContinuityCrvs, ChecksEachJunction) {
  // Three lines end to end; the third starts away from the second's end.
  const QelKnotVector arc = QelKnotVector::CreateOneArc(1, 0.0, 1.0);
  // The lines meet in position at both junctions, (1, 0, 0) and (2, 0, 0). At the second the
  // direction turns from (1, 0, 0) to (0, 1, 0), so with order 1 the first junction answers 1 and
  // the second 0.
  std::vector<QelMathPoint> a = {{0, 0, 0}, {1, 0, 0}}, b = {{1, 0, 0}, {2, 0, 0}},
                            c = {{2, 0, 0}, {2, 1, 0}};
  QelFrFNurbsMultiForm first(nullptr, a.data(), 0, arc, 3, 1),
      second(nullptr, b.data(), 0, arc, 3, 1), third(nullptr, c.data(), 0, arc, 3, 1);
  QelFrFNurbsMultiForm* list[] = {&first, &second, &third};
  int count = 3, order = 1;
  double tolerance = 1e-6;
  int answers[2] = {-1, -1};
  int* results = answers;
  QelCheckContinuityCrvs(count, list, order, tolerance, results);
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[1], 0);
  // One curve has no junction, so nothing may be written; the slot is set back to -1 first because
  // the earlier call left 1 in it.
  count = 1;
  answers[0] = -1;
  QelCheckContinuityCrvs(count, list, order, tolerance, results);
  EXPECT_EQ(answers[0], -1);
}

}  // namespace
}  // namespace galvorn
