#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/equation_curve.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

// Settings of chains that are not numbers, or not limits, are refused with 0x20008, and what was
// set before stays in use.

namespace galvorn {
namespace {

using RefusedSettingsTest = GeometryTest;

constexpr double kBadValues[] = {NAN, HUGE_VAL, -HUGE_VAL};

/// Two segments with a gap of 0.002 between them: twice the resolution, so the joint is a break
/// until the G0 threshold is raised above the gap.
QelChainRef GappedPair(const QelGeoFactory* factory, QelSoftwareConfiguration* config) {
  return QelMakeForwardChain(
      {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(5, 0, 0)),
       factory->CreateLine(QelMathPoint(5, 0.002, 0), QelMathPoint(9, 1, 0))},
      config);
}

TEST_F(RefusedSettingsTest, ContinuityThresholdsThatAreNotFiniteAreRefused) {
  const QelChainRef chain = GappedPair(factory, config);
  std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(nullptr, chain.Get(), config));
  analysis->SetG0Threshold(0.01);
  analysis->SetG1Threshold(0.5);
  analysis->SetG2Threshold(0.5);
  for (const double bad : kBadValues) {
    for (const auto& set : std::initializer_list<std::function<void()>>{
             [&] { analysis->SetG0Threshold(bad); }, [&] { analysis->SetG1Threshold(bad); },
             [&] { analysis->SetG2Threshold(bad); }}) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, set)) << bad;
    }
  }
  EXPECT_EQ(analysis->GetG0Threshold(), 0.01);
  EXPECT_EQ(analysis->GetG1Threshold(), 0.5);
  EXPECT_EQ(analysis->GetG2Threshold(), 0.5);
  // Negative values are still ignored, as before.
  analysis->SetG0Threshold(-1);
  EXPECT_EQ(analysis->GetG0Threshold(), 0.01);
  ASSERT_EQ(analysis->Run(), 0);
  EXPECT_GE(analysis->GetContinuity(1), 0);  // the gap of 0.002 is within 0.01

  // The chain's own query hands its thresholds over the same way.
  int orders[2] = {};
  const double raised[3] = {0.01, 0, 0};
  chain->ComputeContinuities(raised, orders);
  EXPECT_GE(orders[0], 0);
  const double defaults[3] = {0, 0, 0};
  chain->ComputeContinuities(defaults, orders);
  EXPECT_EQ(orders[0], -1);
  for (const double bad : kBadValues) {
    for (int k = 0; k < 3; ++k) {
      double thresholds[3] = {0.01, 0, 0};
      thresholds[k] = bad;
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
          0x20008, [&] { chain->ComputeContinuities(thresholds, orders); }))
          << bad << " at " << k;
    }
  }
}

TEST_F(RefusedSettingsTest, CurveLimitsThatAreUnsetOrNotFiniteAreRefused) {
  const QelChainRef bend = sample_chains::Bend(factory, config);
  bend->SetCurveLimits(0, QelCrvLimits(2.0, 10.0));
  EXPECT_NEAR(bend->GetCurveLength(0), 8, 1e-9);
  for (const QelCrvLimits& bad : {QelCrvLimits(), QelCrvLimits(NAN, 10.0),
                                  QelCrvLimits(2.0, HUGE_VAL), QelCrvLimits(-HUGE_VAL, 10.0)}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { bend->SetCurveLimits(0, bad); }));
  }
  EXPECT_EQ(bend->GetCurveLimits(0).GetLowValue(), 2.0);
  EXPECT_NEAR(bend->GetCurveLength(0), 8, 1e-9);
}

TEST_F(RefusedSettingsTest, EquationLimitsThatAreUnsetOrNotFiniteAreRefused) {
  // One arc, x = t on [0, 4].
  const double values[2] = {0, 4};
  const int multiplicities[2] = {2, 2};
  const QelKnotVector knots(1, 0, 2, values, multiplicities);
  const QelMathFunctionX* x[1] = {new QelMathLinearX(0, 1)};
  const QelMathFunctionX* y[1] = {new QelMathLinearX(0, 0)};
  const QelMathFunctionX* z[1] = {new QelMathLinearX(0, 0)};
  QelFrFCurveEquationData data(&knots, x, y, z);
  data.SetLimits(QelCrvLimits(1.0, 3.0));
  for (const QelCrvLimits& bad :
       {QelCrvLimits(), QelCrvLimits(NAN, 3.0), QelCrvLimits(1.0, HUGE_VAL)}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { data.SetLimits(bad); }));
  }
  QelCrvLimits limits;
  data.GetLimits(limits);
  EXPECT_EQ(limits.GetLowValue(), 1.0);
  EXPECT_EQ(limits.GetHighValue(), 3.0);
}

}  // namespace
}  // namespace galvorn
