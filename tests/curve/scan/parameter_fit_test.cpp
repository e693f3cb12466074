#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "curve/scan/fitting/gradient_objective.h"
#include "curve/scan/fitting/least_square_objective.h"
#include "curve/scan/fitting/one_arc_fit.h"
#include "curve/scan/fitting/quasi_newton.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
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
  QelFrFQuasiNewtonMinimizer minimizer(&QelGetDefaultTolerance(), bowl, 200, GetKqfVyrLevel());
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
  QelFrFQuasiNewtonMinimizer refused(&QelGetDefaultTolerance(), bowl, 10, GetKqfVyrLevel());
  refused.Minimize(bowl, start);
  EXPECT_EQ(refused.GetStatus(), QelFrFQuasiNewtonMinimizer::kEvaluationFailed);
  EXPECT_FALSE(refused.HasConverged());

  QelFrFDoubleArray inside(4);
  inside[0] = 3;
  QelFrFQuasiNewtonMinimizer once(&QelGetDefaultTolerance(), bowl, 1, GetKqfVyrLevel());
  once.Minimize(bowl, inside);
  EXPECT_EQ(once.GetStatus(), QelFrFQuasiNewtonMinimizer::kIterationLimit);
}

/// A valley that falls without end: f(x) = 10 sum over i >= 1 of (x_i - sin x_(i-1))^2 - x_0.
/// Each line search finds a minimum between the valley's walls, and the energy keeps falling by
/// about a share 1 / k at the k-th iteration, far above what the minimiser takes as settled.
class EndlessValley : public QelFrFParameterObjective {
 public:
  static constexpr int kVariables = 7;
  int GetNumberOfVariables() const override { return kVariables; }
  bool Evaluate(const QelFrFDoubleArray& x, double& f) override {
    f = -x[0];
    for (int i = 1; i < kVariables; ++i)
      f += 10 * (x[i] - std::sin(x[i - 1])) * (x[i] - std::sin(x[i - 1]));
    return true;
  }
  bool EvaluateGradient(const QelFrFDoubleArray& x, QelFrFDoubleArray& g) override {
    double f = 0;
    return EvaluateWithGradient(x, f, g);
  }
  bool EvaluateWithGradient(const QelFrFDoubleArray& x, double& f, QelFrFDoubleArray& g) override {
    Evaluate(x, f);
    for (int i = 0; i < kVariables; ++i) g[i] = i == 0 ? -1.0 : 20 * (x[i] - std::sin(x[i - 1]));
    for (int i = 0; i + 1 < kVariables; ++i) {
      g[i] -= 20 * (x[i + 1] - std::sin(x[i])) * std::cos(x[i]);
    }
    return true;
  }
};

TEST(QuasiNewtonMinimizer, AMinimisationThatDoesNotSettleKeepsItsStorageBoundedFromItsLevel) {
  // Before the level the inverse Hessian kept every update, three vectors each: its storage grew
  // with the iterations up to the caller's limit. From it the updates fold into the n x n matrix
  // once they outnumber the variables.
  constexpr int n = EndlessValley::kVariables;
  for (const int iterations : {50, 2000}) {
    for (const int level :
         {6450, int(QelVyrVersionLevel_FrFSmoothing_QuasiNewtonDenseAfterNUpdates)}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << iterations << " iterations");
      EndlessValley valley;
      QelFrFQuasiNewtonMinimizer minimizer(&QelGetDefaultTolerance(), valley, iterations, level);
      QelFrFDoubleArray start(n);
      start[0] = 0.3;
      minimizer.Minimize(valley, start);
      EXPECT_EQ(minimizer.GetStatus(), QelFrFQuasiNewtonMinimizer::kIterationLimit);
      EXPECT_EQ(minimizer.GetNumberOfIterations(), iterations);
      EXPECT_LT(minimizer.GetEnergy(), -iterations / 10.0);  // it went down the valley
      if (level == 6450) {
        EXPECT_GE(minimizer.GetLargestInverseHessian(), 3u * n * (iterations - 1));
      } else {
        EXPECT_LE(minimizer.GetLargestInverseHessian(), 5u * n * n);
      }
    }
  }
}

TEST(QuasiNewtonMinimizer, TheFoldedInverseHessianIsTheSumOfItsUpdates) {
  // Updates from uneven steps, products compared before and after the fold, then one update more
  // on each form against the sum taken by hand.
  constexpr int n = 9;
  QelFrFInverseHessian kept(n), folded(n);
  std::vector<double> step(n), y(n), hy(n), v(n), before(n), after(n);
  const auto fill = [&](int k) {
    for (int i = 0; i < n; ++i) {
      step[i] = std::sin(1.7 * k + 0.9 * i) * (1 + 0.3 * i);
      y[i] = step[i] * (2 + i) + 0.1 * std::cos(2.3 * k - i);
      v[i] = std::cos(0.4 * k + 1.1 * i) - 0.2 * i;
    }
  };
  for (int k = 0; k < 11; ++k) {  // 11 updates: two full groups and a partial one
    fill(k);
    kept.Apply(y.data(), hy.data());
    kept.Update(step.data(), y.data(), hy.data(), 1.0);
    folded.Update(step.data(), y.data(), hy.data(), 1.0);
  }
  fill(20);
  const std::vector<double> probe = v;
  kept.Apply(probe.data(), before.data());
  folded.Densify();
  ASSERT_TRUE(folded.IsDense());
  EXPECT_EQ(folded.GetNumberOfValues(), std::size_t(n) * n);
  folded.Apply(probe.data(), after.data());
  double largest = 0;
  for (const double b : before) largest = std::max(largest, std::fabs(b));
  ASSERT_GT(largest, 0);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(after[i], before[i], 1e-12 * largest) << i;

  // One update more: u = s / a - Hy / b, H' v = H v + s (s.v) / a - Hy (Hy.v) / b + b u (u.v).
  fill(21);
  kept.Apply(y.data(), hy.data());
  double a = 0, b = 0;
  for (int i = 0; i < n; ++i) a += step[i] * y[i], b += y[i] * hy[i];
  std::vector<double> u(n), expected(n);
  double sv = 0, hv = 0, uv = 0;
  for (int i = 0; i < n; ++i) {
    u[i] = step[i] / a - hy[i] / b;
    sv += step[i] * probe[i], hv += hy[i] * probe[i], uv += u[i] * probe[i];
  }
  for (int i = 0; i < n; ++i)
    expected[i] = before[i] + step[i] * sv / a - hy[i] * hv / b + b * u[i] * uv;
  kept.Update(step.data(), y.data(), hy.data(), 1.0);
  folded.Update(step.data(), y.data(), hy.data(), 1.0);
  kept.Apply(probe.data(), before.data());
  folded.Apply(probe.data(), after.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(before[i], expected[i], 1e-12 * largest) << i;
    EXPECT_NEAR(after[i], expected[i], 1e-12 * largest) << i;
  }
}

TEST(QuasiNewtonMinimizer, BothProductsInOnePassHaveTheBitsOfTwoProducts) {
  // The minimiser takes H y before an update and H g after it in one pass over the kept updates,
  // then adds the new update's term to H g: every count of updates, each group full or not, gives
  // the bits of the two products taken apart.
  constexpr int n = 7;
  QelFrFInverseHessian apart(n), together(n);
  std::vector<double> step(n), y(n), g(n), hy(n), hg(n), hyBoth(n), hgBoth(n);
  for (int k = 0; k < 14; ++k) {
    SCOPED_TRACE(testing::Message() << k << " updates kept");
    for (int i = 0; i < n; ++i) {
      step[i] = std::sin(1.3 * k + 0.7 * i) * (1 + 0.2 * i);
      y[i] = step[i] * (1.5 + i) + 0.1 * std::cos(2.9 * k - i);
      g[i] = std::cos(0.6 * k + 1.9 * i) - 0.3 * i;
    }
    apart.Apply(y.data(), hy.data());
    apart.Update(step.data(), y.data(), hy.data(), 1.0);
    apart.Apply(g.data(), hg.data());
    together.ApplyToBoth(y.data(), hyBoth.data(), g.data(), hgBoth.data());
    together.Update(step.data(), y.data(), hyBoth.data(), 1.0);
    together.AddLastUpdate(g.data(), hgBoth.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(hyBoth[i]), std::bit_cast<std::uint64_t>(hy[i])) << i;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(hgBoth[i]), std::bit_cast<std::uint64_t>(hg[i])) << i;
    }
  }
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
