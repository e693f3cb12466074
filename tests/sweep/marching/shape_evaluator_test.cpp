#include "galvorn/sweep/marching/shape_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "sweep/marching/closed_form_shapes.h"

namespace galvorn {
namespace {

using ShapeEvaluatorTest = GeometryTest;

ClosedFormShape Helix() { return ClosedFormShape({{0.0, 1.0}}, 100.0, {4}, HelixPole); }

double RelativeError(const std::vector<double>& got, int j, const QelMathVector& truth,
                     double scale) {
  double error = 0.0;
  for (int c = 0; c < 3; ++c) error = std::max(error, std::abs(got[3 * j + c] - truth[c] / scale));
  return error / (truth.Norm() / scale);
}

TEST_F(ShapeEvaluatorTest, DerivativesFollowTheHelixInsideAndAtTheEnds) {
  ClosedFormShape shape = Helix();
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  evaluator.SetLevel(GetKqfVyrLevel());
  evaluator.SetCurrentDomain(0, 1e-3, 1e-2);
  ASSERT_EQ(evaluator.GetNumberOfFunctions(), 12);
  std::vector<double> df(12), d2f(12);
  for (const double t : {0.0, 0.0004, 13.7, 50.2, 99.99, 100.0}) {
    evaluator.EvalFirstDeriv(t, df.data());
    evaluator.EvalSecondDeriv(t, d2f.data());
    const bool inside = t > 0.1 && t < 99.9;
    for (int j = 0; j < 4; ++j) {
      EXPECT_LT(RelativeError(df, j, HelixPoleDerivative(j, t / 100), 100), inside ? 1e-6 : 1e-5)
          << t;
      EXPECT_LT(RelativeError(d2f, j, HelixPoleSecondDerivative(j, t / 100), 1e4),
                inside ? 1e-6 : 1e-5)
          << t;
    }
  }
}

TEST_F(ShapeEvaluatorTest, AValueIsEvaluatedOncePerParameterAndDomain) {
  ClosedFormShape shape({{0.0, 0.5}, {0.5, 1.0}}, 100.0, {4}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  evaluator.SetLevel(GetKqfVyrLevel());
  evaluator.SetCurrentDomain(0, 1e-3, 1e-2);
  std::vector<double> first(12), again(12), other(12);
  const int before = QelFrFShapeEvaluator::GetNbShapeEvaluations();
  evaluator.Eval(12.5, first.data());
  evaluator.Eval(12.5, again.data());
  EXPECT_EQ(QelFrFShapeEvaluator::GetNbShapeEvaluations() - before, 1);
  EXPECT_EQ(first, again);
  evaluator.SetCurrentDomain(1, 1e-3, 1e-2);
  evaluator.Eval(12.5, other.data());
  EXPECT_EQ(QelFrFShapeEvaluator::GetNbShapeEvaluations() - before, 2);
  EXPECT_NEAR(other[0], HelixPole(0, 0.625)[0], 1e-12);
}

TEST_F(ShapeEvaluatorTest, OneSidedDerivativesTakeEachSideOfAKink) {
  // Straight pieces that turn by 20 degrees at u = 0.5.
  const double turn = 20 * QelDegreeToRadian;
  const QelMathVector before(1, 0, 0), after(std::cos(turn), std::sin(turn), 0);
  ClosedFormShape shape({{0.0, 1.0}}, 10.0, {2}, [&](int j, double u) {
    const QelMathPoint start(j, 2.0 * j, 0.0);
    return u <= 0.5 ? start + (7.0 * u) * before : start + 3.5 * before + (7.0 * (u - 0.5)) * after;
  });
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  evaluator.SetLevel(GetKqfVyrLevel());
  evaluator.SetCurrentDomain(0, 1e-3, 1e-2);
  std::vector<double> f(6), df(6), d2f(6);
  for (const int side : {-1, 1}) {
    evaluator.EvalOneSided(5.0, side, f.data(), df.data(), d2f.data());
    const QelMathVector& expected = side < 0 ? before : after;
    for (int j = 0; j < 2; ++j) {
      const QelMathVector d(df[3 * j], df[3 * j + 1], df[3 * j + 2]);
      EXPECT_LT((d.Normalized() - expected).Norm(), 1e-9) << side;
      EXPECT_NEAR(d.Norm(), 0.7, 1e-9);
    }
  }
}

TEST_F(ShapeEvaluatorTest, TheRetryWalkReachesAValueThatFailsFromAFarStart) {
  for (const bool retry : {true, false}) {
    ClosedFormShape shape = Helix();
    // The walk goes halfway from its last success and falls back by nine tenths: from the domain
    // start it needs a window above 0.45 of the domain to reach u = 0.9 in its ten tries.
    shape.failWindow = 0.5;
    QelFrFGeneratingShape* shapes[] = {&shape};
    QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
    evaluator.SetLevel(GetKqfVyrLevel());
    evaluator.SetCurrentDomain(0, 1e-3, 1e-2);
    evaluator.SetRetryFromDomainStart(retry);
    std::vector<double> f(12);
    // The walk needs a cached value of the domain: fill the three entries near the start.
    for (const double t : {1.0, 2.0, 3.0}) evaluator.Eval(t, f.data());
    const int start = shape.evaluations;
    if (!retry) {
      EXPECT_THROW(evaluator.Eval(90.0, f.data()), QelGeoOpInError);
      continue;
    }
    evaluator.Eval(90.0, f.data());
    EXPECT_GT(shape.evaluations - start, 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(f[c], HelixPole(0, 0.9)[c], 1e-12);
  }
}

}  // namespace
}  // namespace galvorn
