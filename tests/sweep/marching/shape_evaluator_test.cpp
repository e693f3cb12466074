#include "galvorn/sweep/marching/shape_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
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

// Four poles on circles of uneven radii about `centre`, once round over the domain at unit speed
// of the marching parameter (t = 0.02 pi u), each coordinate off by up to eight last places, as
// a pole that comes out of a frame, a profile and a law is.
struct RoundedRing {
  QelMathPoint centre;
  static constexpr double kRadius = 0.01, kLength = 0.02 * QelPI;

  static double Radius(int j) { return kRadius * (1.0 + 0.3 * j); }
  static double Angle(int j, double u) { return 2 * QelPI * u + 1.7 * j; }
  QelMathPoint Pole(int j, double u) const {
    const double a = Angle(j, u), r = Radius(j);
    const double exact[3] = {centre[0] + r * std::cos(a), centre[1] + r * std::sin(a),
                             centre[2] + 0.3 * r * std::sin(a)};
    std::uint64_t bits;
    std::memcpy(&bits, &u, sizeof bits);
    double rounded[3];
    for (int c = 0; c < 3; ++c) {
      std::uint64_t z = bits + 0x9e3779b97f4a7c15ull * (4 * j + c + 1);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      const int places = static_cast<int>((z ^ (z >> 31)) % 17) - 8;
      const double ulp =
          std::nextafter(exact[c], std::numeric_limits<double>::infinity()) - exact[c];
      rounded[c] = exact[c] + places * ulp;
    }
    return QelMathPoint(rounded[0], rounded[1], rounded[2]);
  }
  // Derivatives in the marching parameter: d/dt = (1 / kLength) d/du.
  static QelMathVector Derivative(int j, double t) {
    const double a = Angle(j, t / kLength), r = Radius(j) * 2 * QelPI / kLength;
    return QelMathVector(-r * std::sin(a), r * std::cos(a), 0.3 * r * std::cos(a));
  }
  static QelMathVector SecondDerivative(int j, double t) {
    const double a = Angle(j, t / kLength), w = 2 * QelPI / kLength, r = Radius(j) * w * w;
    return QelMathVector(-r * std::cos(a), -r * std::sin(a), -0.3 * r * std::sin(a));
  }
};

/// The largest error over the poles, relative to each pole's derivative.
double WorstRelativeError(const std::vector<double>& got, double t, bool second) {
  double worst = 0.0;
  for (int j = 0; j < 4; ++j) {
    const QelMathVector truth =
        second ? RoundedRing::SecondDerivative(j, t) : RoundedRing::Derivative(j, t);
    const QelMathVector d(got[3 * j], got[3 * j + 1], got[3 * j + 2]);
    worst = std::max(worst, (d - truth).Norm() / truth.Norm());
  }
  return worst;
}

struct RingDerivatives {
  std::vector<std::vector<double>> values;  // per parameter: df, d2f, then f, df, d2f of Eval
  int evaluations = 0;
};

/// The derivatives of the ring at the parameters, by the evaluator at that level, with the steps
/// that the marching gives a domain of that width at scale 1e-3.
RingDerivatives DeriveRing(QelGeoFactory* factory, const RoundedRing& ring, int level,
                           const std::vector<double>& params) {
  ClosedFormShape shape({{0.0, 1.0}}, RoundedRing::kLength, {4},
                        [&](int j, double u) { return ring.Pole(j, u); });
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, GetVyrSoftwareConfiguration(level), 1, shapes);
  evaluator.SetLevel(level);
  evaluator.SetCurrentDomain(0, 1.5e-7, 1.5e-6);
  RingDerivatives out;
  for (const double t : params) {
    std::vector<double> df(12), d2f(12), f(12), df4(12), d2f4(12);
    evaluator.EvalFirstDeriv(t, df.data());
    evaluator.EvalSecondDeriv(t, d2f.data());
    evaluator.Eval(t, f.data(), df4.data(), d2f4.data());
    for (auto* part : {&df, &d2f, &f, &df4, &d2f4}) out.values.push_back(*part);
  }
  out.evaluations = shape.evaluations;
  return out;
}

// Far from the origin the rounding of the values rules a difference over the step that the
// domain's width sets (5e-3 of the derivative at the ends of the domain, here): from the level
// that floors the steps by the values, the derivatives keep their accuracy, inside the domain
// and at its ends; near the origin every result keeps its bits.
TEST(ShapeEvaluatorSteps, FarFromTheOriginTheStepsFollowTheValues) {
  QelGeoFactory* factory =
      VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(1e-3));
  const std::vector<double> params = {0.0, 3e-7, 0.0123, 0.031, 0.047, RoundedRing::kLength};
  const int newest = GetKqfVyrLevel();
  const int before = QelVyrVersionLevel_Sweep_DerivativeStepFromValues - 1;
  ASSERT_GE(newest, QelVyrVersionLevel_Sweep_DerivativeStepFromValues);

  const RoundedRing far{QelMathPoint(1e4, -1e4, 1e4)};
  const RingDerivatives floored = DeriveRing(factory, far, newest, params);
  const RingDerivatives former = DeriveRing(factory, far, before, params);
  double worstFirst = 0.0, formerFirst = 0.0;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const double t = params[i];
    const bool inside = t > 1e-3 && t < RoundedRing::kLength - 1e-3;
    const double first = WorstRelativeError(floored.values[5 * i], t, false);
    EXPECT_LT(first, inside ? 3e-6 : 3e-5) << "t " << t;
    worstFirst = std::max(worstFirst, first);
    formerFirst = std::max(formerFirst, WorstRelativeError(former.values[5 * i], t, false));
    // With the value and both derivatives, the central stencil takes the second step for the
    // first derivative too: its truncation, s^2 |f'''| / 6, is what is left.
    EXPECT_LT(WorstRelativeError(floored.values[5 * i + 3], t, false), 1e-4) << "t " << t;
    for (const int k : {1, 4}) {
      EXPECT_LT(WorstRelativeError(floored.values[5 * i + k], t, true), inside ? 1e-4 : 3e-3)
          << "t " << t << " part " << k;
    }
  }
  // The former steps are kept below the level, with the error they leave.
  EXPECT_GT(formerFirst, 10 * worstFirst);

  const RoundedRing near{QelMathPoint(0.2, 0.1, -0.3)};
  const RingDerivatives nearNewest = DeriveRing(factory, near, newest, params);
  const RingDerivatives nearBefore = DeriveRing(factory, near, before, params);
  EXPECT_EQ(nearNewest.values, nearBefore.values);
  EXPECT_EQ(nearNewest.evaluations, nearBefore.evaluations);
  QelCloseVyrContainer(factory);
}

}  // namespace
}  // namespace galvorn
