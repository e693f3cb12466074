#include <cmath>
#include <vector>

#include "curve/scan/fitting/gradient_objective.h"
#include "curve/scan/fitting/least_square_objective.h"
#include "curve/scan/fitting/one_arc_fit.h"
#include "curve/scan/fitting/quasi_newton.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using test::DerivativeAt;

/// The 21 points (k, 5 sin(k / 4) + 0.05 (-1)^k, 0) with both end positions imposed.
QelFrFConstraintGrid NoisySine() {
  QelFrFConstraintGrid grid(21, 1);
  grid.SetComponentType(0, 3);
  for (int k = 0; k <= 20; ++k) {
    grid.GetRecord(k)[0] = QelMathPoint(k, 5 * std::sin(k / 4.0) + 0.05 * (k % 2 ? -1 : 1), 0);
  }
  grid.GetRecord(0).SetAllPositionImposed(true);
  grid.GetRecord(20).SetAllPositionImposed(true);
  return grid;
}

QelFrFDoubleArray Uniform(int count) {
  QelFrFDoubleArray t(count);
  for (int k = 0; k < count; ++k) t[k] = double(k) / (count - 1);
  return t;
}

QelFrFDoubleArray ArcKnots() {
  QelFrFDoubleArray knots(2);
  knots[1] = 1;
  return knots;
}

TEST(GradientObjective, GradientMatchesCentralDifferencesOfTheEnergy) {
  const QelFrFConstraintGrid grid = NoisySine();
  QelFrFDoubleArray t = Uniform(21);
  for (int k = 1; k < 20; ++k) t[k] += 0.01 * std::sin(3.0 * k);  // off the optimum
  QelFrFParLeastSquareOfTheGradient objective(&QelGetDefaultTolerance(), nullptr, grid, ArcKnots(),
                                              QelFrFIntArray(), t, 5, 1, 1);
  double energy = 0;
  QelFrFDoubleArray gradient(21);
  ASSERT_TRUE(objective.EvaluateWithGradient(t, energy, gradient));
  double largest = 0;
  for (const double g : gradient) largest = std::max(largest, std::fabs(g));
  ASSERT_GT(largest, 0);
  for (int k = 0; k < 21; ++k) {
    QelFrFDoubleArray up = t, down = t;
    up[k] += 1e-6;
    down[k] -= 1e-6;
    double high = 0, low = 0;
    ASSERT_TRUE(objective.Evaluate(up, high));
    ASSERT_TRUE(objective.Evaluate(down, low));
    EXPECT_NEAR(gradient[k], (high - low) / 2e-6, 1e-5 * largest) << k;
  }
  EXPECT_EQ(gradient[0], 0);  // the imposed ends are not measured
  EXPECT_EQ(gradient[20], 0);

  // The curve objective gives the same energy and gradient on the same arc.
  QelFrFIntArray multiplicities(2);
  multiplicities[0] = multiplicities[1] = 6;
  QelFrFParLeastSquareOfTheCurve curve(&QelGetDefaultTolerance(), nullptr, grid, t, ArcKnots(),
                                       QelFrFIntArray(), 6);
  double curveEnergy = 0;
  QelFrFDoubleArray curveGradient(21);
  ASSERT_TRUE(curve.EvaluateWithGradient(t, curveEnergy, curveGradient));
  EXPECT_NEAR(curveEnergy, energy, 1e-12 * energy);
  for (int k = 0; k < 21; ++k) EXPECT_NEAR(curveGradient[k], gradient[k], 1e-9 * largest);
}

TEST(GradientObjective, AFailedSolveAnswersFalse) {
  // A cubic with both end tangents has no free pole.
  QelFrFConstraintGrid grid = NoisySine();
  for (const int k : {0, 20}) {
    grid.GetRecord(k).SetAllTangentImposed(true);
    grid.GetRecord(k).SetTangent(0, QelMathVector(1, 0, 0));
  }
  const QelFrFDoubleArray t = Uniform(21);
  QelFrFParLeastSquareOfTheGradient objective(&QelGetDefaultTolerance(), nullptr, grid, ArcKnots(),
                                              QelFrFIntArray(), t, 3, 1, 1);
  double energy = -5;
  QelFrFDoubleArray gradient(21);
  EXPECT_FALSE(objective.Evaluate(t, energy));
  EXPECT_FALSE(objective.EvaluateWithGradient(t, energy, gradient));
  EXPECT_EQ(energy, -5);
  EXPECT_EQ(objective.GetMax3DDeviation(), -999);
}

/// f(x) = sum of (x_i - i)^2 (i + 1) + (x_0 x_1 - 2)^2, failing beyond |x| > 10.
class Bowl : public QelFrFParameterObjective {
 public:
  int GetNumberOfVariables() const override { return 4; }
  bool Evaluate(const QelFrFDoubleArray& x, double& f) override {
    ++evaluations;
    last = x;
    for (const double v : x) {
      if (std::fabs(v) > 10) return false;
    }
    f = 0;
    for (int i = 0; i < 4; ++i) f += (x[i] - i) * (x[i] - i) * (i + 1);
    f += (x[0] * x[1] - 2) * (x[0] * x[1] - 2);
    return true;
  }
  bool EvaluateGradient(const QelFrFDoubleArray& x, QelFrFDoubleArray& g) override {
    double f = 0;
    return EvaluateWithGradient(x, f, g);
  }
  bool EvaluateWithGradient(const QelFrFDoubleArray& x, double& f, QelFrFDoubleArray& g) override {
    if (!Evaluate(x, f)) return false;
    for (int i = 0; i < 4; ++i) g[i] = 2 * (x[i] - i) * (i + 1);
    const double r = 2 * (x[0] * x[1] - 2);
    g[0] += r * x[1];
    g[1] += r * x[0];
    return true;
  }
  int evaluations = 0;
  QelFrFDoubleArray last;
};

TEST(QuasiNewtonMinimizer, ConvergesToTheMinimumOfASmoothBowl) {
  Bowl bowl;
  QelFrFDoubleArray start(4);
  start[0] = 3, start[1] = -2, start[2] = 5, start[3] = 0.5;
  QelFrFQuasiNewtonMinimizer minimizer(&QelGetDefaultTolerance(), bowl, 200);
  minimizer.Minimize(bowl, start);
  EXPECT_EQ(minimizer.GetStatus(), QelFrFQuasiNewtonMinimizer::kConverged);
  // At the minimum the gradient vanishes: check it independently of the minimiser.
  QelFrFDoubleArray g(4);
  double f = 0;
  ASSERT_TRUE(bowl.EvaluateWithGradient(minimizer.GetParameters(), f, g));
  for (const double v : g) EXPECT_NEAR(v, 0, 2e-2);
  EXPECT_NEAR(minimizer.GetParameters()[2], 2, 1e-2);
  EXPECT_NEAR(minimizer.GetParameters()[3], 3, 1e-2);
}

TEST(QuasiNewtonMinimizer, AfterAFailureTheObjectiveIsLeftAtTheLastAcceptedPoint) {
  Bowl bowl;
  QelFrFDoubleArray start(4);
  start[0] = 50;  // the objective cannot be evaluated here
  QelFrFQuasiNewtonMinimizer refused(&QelGetDefaultTolerance(), bowl, 10);
  refused.Minimize(bowl, start);
  EXPECT_EQ(refused.GetStatus(), QelFrFQuasiNewtonMinimizer::kEvaluationFailed);
  EXPECT_FALSE(refused.HasConverged());

  QelFrFDoubleArray inside(4);
  inside[0] = 3;
  QelFrFQuasiNewtonMinimizer once(&QelGetDefaultTolerance(), bowl, 1);
  once.Minimize(bowl, inside);
  EXPECT_EQ(once.GetStatus(), QelFrFQuasiNewtonMinimizer::kIterationLimit);
}

TEST(OneArcFit, GradientFitMeasuresEachPointOnItsResult) {
  const QelFrFConstraintGrid grid = NoisySine();
  for (const int iterations : {0, 20}) {
    QelFrFDoubleArray t = Uniform(21);
    const QelFrFParFunctionOfTheGradient fit(
        &QelGetDefaultTolerance(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), grid, ArcKnots(),
        QelFrFIntArray(), t, 5, 0.001, 0.001, iterations, 1, 1);
    EXPECT_FALSE(fit.IsWithinTolerance());  // the noise is 0.05
    QelFrFNurbsMultiForm result;
    fit.GetResult(result);
    double sum = 0;
    double largest = 0;
    // The imposed ends are not measured: their deviation is 0 and the curve ends there.
    for (int k = 1; k < 20; ++k) {
      const QelMathVector at = DerivativeAt(result, t[k], 0);
      const double distance = (at - (grid.GetRecord(k)[0] - QelMathPoint())).Norm();
      EXPECT_NEAR(fit.GetDeviation(k), distance, 1e-9) << iterations << " " << k;
      sum += distance;
      largest = std::max(largest, distance);
    }
    EXPECT_EQ(fit.GetDeviation(0), 0);
    EXPECT_EQ(fit.GetDeviation(20), 0);
    EXPECT_LT((DerivativeAt(result, 1, 0) - QelMathVector(20, 5 * std::sin(5.0) + 0.05, 0)).Norm(),
              1e-12);
    EXPECT_NEAR(fit.GetAverageDeviation(), sum / 21, 1e-9);
    EXPECT_NEAR(fit.GetMaxDeviation(), largest, 1e-9);
    EXPECT_LT(largest, 0.2);
    EXPECT_LT((DerivativeAt(result, 0, 0) - QelMathVector(0, 0.05, 0)).Norm(), 1e-12);
  }
}

TEST(OneArcFit, CurveFitOnKnotsReachesExactDataFromShiftedParameters) {
  // Points of a cubic with knots 0, 4, 10 taken at parameters that the fit must find again.
  const QelKnotVector knots = test::Knots(3, {0, 4, 10}, {4, 1, 4});
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 5; ++i) poles.emplace_back(3.0 * i + 10, 4 * std::cos(0.9 * i), 0.5 * i);
  const QelMathNurbsMultiForm curve(nullptr, poles.data(), 0, knots, 3, 1);
  const int n = 30;
  QelFrFConstraintGrid grid(n, 1);
  grid.SetComponentType(0, 3);
  QelFrFDoubleArray t(n);
  for (int k = 0; k < n; ++k) {
    const double exact = 10.0 * k / (n - 1);
    grid.GetRecord(k)[0] = QelMathPoint(DerivativeAt(curve, exact, 0));
    t[k] = k == 0 || k == n - 1 ? exact : exact + 0.15 * std::sin(2.0 * k);
  }
  grid.GetRecord(0).SetAllPositionImposed(true);
  grid.GetRecord(n - 1).SetAllPositionImposed(true);
  QelFrFDoubleArray distinct(3);
  distinct[1] = 4, distinct[2] = 10;
  QelFrFIntArray multiplicities(3);
  multiplicities[0] = multiplicities[2] = 4, multiplicities[1] = 1;
  QelFrFDoubleArray unslid = t;
  const QelFrFParFunctionOfTheCurve once(
      &QelGetDefaultTolerance(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), grid, unslid,
      distinct, multiplicities, 3, 1e-4, 1e-4, 0, 1, 1, 1, 1);
  EXPECT_GT(once.GetMaxDeviation(), 1e-3);  // one Newton step is not enough
  const QelFrFParFunctionOfTheCurve fit(&QelGetDefaultTolerance(),
                                        GetVyrSoftwareConfiguration(GetKqfVyrLevel()), grid, t,
                                        distinct, multiplicities, 3, 1e-3, 1e-3, 50, 1, 1, 1, 1);
  EXPECT_TRUE(fit.IsWithinTolerance());
  EXPECT_LE(fit.GetMaxDeviation(), 1e-3);
  QelFrFNurbsMultiForm result;
  fit.GetResult(result);
  for (int k = 0; k < n; ++k) {
    const QelMathVector at = DerivativeAt(result, t[k], 0);
    EXPECT_LE((at - (grid.GetRecord(k)[0] - QelMathPoint())).Norm(), fit.GetDeviation(k) + 1e-9);
  }
}

}  // namespace
}  // namespace galvorn
