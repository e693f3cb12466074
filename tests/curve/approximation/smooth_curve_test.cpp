#include "galvorn/curve/approximation/smooth_curve.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/random.h"

namespace galvorn {
namespace {

using Smoothing = std::unique_ptr<QelSmoothCurve>;

/// The integral of |C'''|^2 over the limits, by the midpoint rule on 4000 steps.
double ThirdDerivativeEnergy(const QelCurve& curve) {
  const QelCrvLimits limits = curve.GetLimits();
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  const int steps = 4000;
  double energy = 0;
  for (int i = 0; i < steps; ++i) {
    const double t = low + (i + 0.5) * (high - low) / steps;
    energy += curve.EvalThirdDeriv(curve.CreateParam(t)).SquareNorm();
  }
  return energy * (high - low) / steps;
}

class SmoothCurveTest : public GeometryTest {
 protected:
  /// A quintic of `arcs` uneven arcs on [3, 3 + arcs] along a tilted wave, its poles shaken by up
  /// to `noise` in each coordinate.
  QelNurbsCurve* NoisyQuintic(int arcs, double noise) {
    std::vector<double> knots;
    std::vector<int> multiplicities;
    for (int i = 0; i <= arcs; ++i) {
      knots.push_back(3 + i + (i > 0 && i < arcs ? 0.3 * std::sin(1.7 * i) : 0.0));
      multiplicities.push_back(i == 0 || i == arcs ? 6 : 1);
    }
    const QelKnotVector vector(5, 0, arcs + 1, knots.data(), multiplicities.data());
    test::Random random(7);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < vector.GetNumberOfControlPoints(); ++i) {
      const double x = 2.0 * i;
      poles.emplace_back(x + 4 + noise * random.Real(),
                         6 * std::sin(0.15 * x) + noise * random.Real(),
                         0.02 * x * x - 3 + noise * random.Real());
    }
    return factory->CreateNurbsCurve(vector, false, poles);
  }

  Smoothing Smooth(const QelCurve* curve, double tolerance, int dimension = 3) {
    return Smoothing(
        QelCreateSmoothCurve(factory, curve, curve->GetLimits(), dimension, tolerance, config));
  }
};

TEST_F(SmoothCurveTest, SmoothsWithinTheToleranceAndKeepsTheEnds) {
  QelNurbsCurve* const input = NoisyQuintic(40, 0.02);
  const std::vector<QelMathPoint> polesBefore(input->GetControlPoints().GetElements().begin(),
                                              input->GetControlPoints().GetElements().end());
  const Smoothing smoothing = Smooth(input, 0.05);
  smoothing->SetKeepInputSegmentation(1);
  ASSERT_EQ(smoothing->Run(), 0);
  const QelCurve* const result = smoothing->GetResult();
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result, input);

  const double dense = DenseDeviation(*input, *result);
  EXPECT_LE(dense, 1.05 * 0.05);
  // The search aims just under what the limit on the deformation leaves: 0.049.
  EXPECT_GT(smoothing->GetMaxDeviation(), 0.9 * 0.049);
  EXPECT_LE(smoothing->GetMaxDeviation(), 0.05);
  EXPECT_LT(ThirdDerivativeEnergy(*result), 0.5 * ThirdDerivativeEnergy(*input));

  const QelCrvLimits in = input->GetLimits(), out = result->GetLimits();
  EXPECT_LT((input->EvalPoint(in.GetLow()) - result->EvalPoint(out.GetLow())).Norm(), 1e-12);
  EXPECT_LT((input->EvalPoint(in.GetHigh()) - result->EvalPoint(out.GetHigh())).Norm(), 1e-12);
  for (int i = 0; i < static_cast<int>(polesBefore.size()); ++i) {
    EXPECT_EQ(input->GetOneControlPoint(i + 1), polesBefore[i]) << "pole " << i + 1;
  }
}

TEST_F(SmoothCurveTest, AFixedWeightIsMeasuredAndEndOrdersHoldTheirPoles) {
  QelNurbsCurve* const input = NoisyQuintic(30, 0.02);
  const Smoothing smoothing = Smooth(input, 0.05);
  smoothing->SetSmoothingFactor(1e-3);
  EXPECT_EQ(smoothing->SetEndContinuities(2, 1), 0);
  smoothing->SetKeepInputSegmentation(1);
  ASSERT_EQ(smoothing->Run(), 0);
  const QelNurbsCurve* const result = dynamic_cast<QelNurbsCurve*>(smoothing->GetResult());
  ASSERT_NE(result, nullptr);
  // The deviation of a fixed weight is measured as that of a searched one.
  const double dense = DenseDeviation(*input, *result);
  // It projects the samples from their own parameters, so it bounds the dense deviation.
  EXPECT_GT(dense, 1e-3);
  EXPECT_GE(smoothing->GetMaxDeviation(), 0.95 * dense);
  EXPECT_LE(smoothing->GetMaxDeviation(), 1.5 * dense);
  const int n = result->GetNumberOfControlPoints();
  for (const int pole : {1, 2, 3, n - 1, n}) {
    EXPECT_EQ(result->GetOneControlPoint(pole), input->GetOneControlPoint(pole)) << pole;
  }
  EXPECT_NE(result->GetOneControlPoint(4), input->GetOneControlPoint(4));
}

TEST_F(SmoothCurveTest, RunCodesOfToleranceAndShape) {
  QelNurbsCurve* const noisy = NoisyQuintic(12, 0.02);
  {
    // Below a tenth of the resolution: a failure, and no result.
    const Smoothing smoothing = Smooth(noisy, 5e-5);
    EXPECT_EQ(smoothing->Run(), 1);
    EXPECT_EQ(smoothing->GetResult(), nullptr);
  }
  {
    // A straight quintic has no energy to lose: nothing is smoothed, and the result is a copy.
    std::vector<double> knots{0, 1.3, 2, 4.1, 5};
    std::vector<int> multiplicities{6, 1, 1, 1, 6};
    const QelKnotVector vector(5, 0, 5, knots.data(), multiplicities.data());
    // Poles at the Greville abscissae give the line its parameter: C(t) = A + t V.
    std::vector<QelMathPoint> poles;
    for (int rank = 1; rank <= vector.GetNumberOfControlPoints(); ++rank) {
      const double g = vector.ParameterAssociatedToVertexRank(rank);
      poles.emplace_back(2 + g, 1 - 0.5 * g, 3);
    }
    QelNurbsCurve* const straight = factory->CreateNurbsCurve(vector, false, poles);
    const Smoothing smoothing = Smooth(straight, 0.05);
    smoothing->SetKeepInputSegmentation(1);
    EXPECT_EQ(smoothing->Run(), 10);
    const QelCurve* const result = smoothing->GetResult();
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, straight);
    EXPECT_LT(DenseDeviation(*straight, *result), 1e-9);
  }
  {
    // Without a kept segmentation, knots go only within what the smoothing left.
    const Smoothing smoothing = Smooth(noisy, 0.05);
    ASSERT_EQ(smoothing->Run(), 0);
    const QelCurve* const result = smoothing->GetResult();
    EXPECT_LE(result->GetKnotVector()->GetNumberOfArcs(), 12);
    EXPECT_LE(DenseDeviation(*noisy, *result), 1.05 * 0.05);
  }
}

TEST_F(SmoothCurveTest, ACurveOnAPlaneIsSmoothedInItsParameters) {
  QelPlane* const plane = factory->CreatePlane(SkewPlane());
  std::vector<double> knots;
  std::vector<int> multiplicities;
  for (int i = 0; i <= 15; ++i) {
    knots.push_back(-2 + 0.9 * i);
    multiplicities.push_back(i == 0 || i == 15 ? 4 : 1);
  }
  const QelKnotVector vector(3, 0, 16, knots.data(), multiplicities.data());
  test::Random random(3);
  std::vector<double> uv;
  for (int i = 0; i < vector.GetNumberOfControlPoints(); ++i) {
    uv.push_back(1.5 * i + 0.02 * random.Real());
    uv.push_back(4 * std::cos(0.3 * i) + 0.02 * random.Real());
  }
  QelPNurbs* const input = factory->CreatePNurbs(vector, false, uv.data(), nullptr, plane);
  const Smoothing smoothing = Smooth(input, 0.05, 2);
  smoothing->SetKeepInputSegmentation(1);
  ASSERT_EQ(smoothing->Run(), 0);
  const auto* const result = dynamic_cast<const QelPNurbs*>(smoothing->GetResult());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetSupport(), plane);
  EXPECT_LE(DenseDeviation(*input, *result), 1.05 * 0.05);
  EXPECT_GT(smoothing->GetMaxDeviation(), 0.5 * 0.05);
}

TEST_F(SmoothCurveTest, ARecordedSmoothingReplaysToTheSameCurve) {
  QelNurbsCurve* const input = NoisyQuintic(40, 0.02);
  QelVyrReplayRecord::Start();
  double deviation = 0;
  {
    const Smoothing smoothing = Smooth(input, 0.05);
    smoothing->SetKeepInputSegmentation(1);
    smoothing->SetEndContinuities(1, 1);
    smoothing->Run();
    deviation = smoothing->GetMaxDeviation();
  }
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  QelVyrReplayer replayer(records[0]);
  auto* const loaded = dynamic_cast<QelSmoothCurve*>(replayer.Load());
  ASSERT_NE(loaded, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  EXPECT_EQ(replayer.GetValue(), 0);
  EXPECT_EQ(loaded->GetMaxDeviation(), deviation);
  EXPECT_TRUE(replayer.Validate(silent));

  // Printing the recorded output leaves the deviation of this run alone.
  replayer.Dump(silent);
  EXPECT_EQ(loaded->GetMaxDeviation(), deviation);

  const Smoothing again = Smooth(input, 0.05);
  again->SetKeepInputSegmentation(1);
  again->SetEndContinuities(1, 1);
  again->Run();
  const auto* const expected = dynamic_cast<QelNurbsCurve*>(again->GetResult());
  const auto* const replayed = dynamic_cast<QelNurbsCurve*>(loaded->GetResult());
  ASSERT_TRUE(expected && replayed);
  ASSERT_EQ(replayed->GetNumberOfControlPoints(), expected->GetNumberOfControlPoints());
  for (int i = 1; i <= expected->GetNumberOfControlPoints(); ++i) {
    EXPECT_EQ(replayed->GetOneControlPoint(i), expected->GetOneControlPoint(i));
  }
}

TEST_F(SmoothCurveTest, AReplayAtTwiceTheScaleDoublesTheTolerance) {
  QelNurbsCurve* const input = NoisyQuintic(40, 0.02);
  QelVyrReplayRecord::Start();
  double deviation = 0;
  {
    const Smoothing smoothing = Smooth(input, 0.05);
    smoothing->SetKeepInputSegmentation(1);
    smoothing->Run();
    deviation = smoothing->GetMaxDeviation();
  }
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  QelVyrReplayer replayer(records[0], 2.0);
  auto* const loaded = dynamic_cast<QelSmoothCurve*>(replayer.Load());
  ASSERT_NE(loaded, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  EXPECT_EQ(replayer.GetValue(), 0);
  EXPECT_NEAR(loaded->GetMaxDeviation(), 2 * deviation, 0.1 * deviation);
  replayer.Dump(silent);
  EXPECT_NEAR(loaded->GetMaxDeviation(), 2 * deviation, 0.1 * deviation);
}

}  // namespace
}  // namespace galvorn
namespace galvorn {
namespace {

/// The poles of a NURBS result; empty for anything else.
std::vector<QelMathPoint> PolesOf(const QelCurve* curve) {
  const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(curve);
  if (!nurbs) return {};
  const auto& poles = nurbs->GetControlPoints().GetElements();
  return {poles.begin(), poles.end()};
}

// A straight cubic of one arc and a line: a second run gives the first run's curve and leaves the
// factory as the first left it; a result handed over stays the caller's through the next run.
TEST_F(SmoothCurveTest, ARerunReplacesItsOwnResult) {
  std::vector<double> knots{1, 6};
  std::vector<int> multiplicities{4, 4};
  const QelKnotVector vector(3, 0, 2, knots.data(), multiplicities.data());
  std::vector<QelMathPoint> poles;
  for (int rank = 1; rank <= vector.GetNumberOfControlPoints(); ++rank) {
    const double g = vector.ParameterAssociatedToVertexRank(rank);
    poles.emplace_back(2 + g, 1 - 0.5 * g, 3);
  }
  const QelCurve* const straight = factory->CreateNurbsCurve(vector, false, poles);
  const QelCurve* const line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(7, 3, 1));
  for (const QelCurve* input : {straight, line}) {
    SCOPED_TRACE(input == line ? "line" : "one-arc cubic");
    const Smoothing smoothing = Smooth(input, 0.05);
    const int first = smoothing->Run();
    ASSERT_NE(first, 1);
    const double deviation = smoothing->GetMaxDeviation();
    const int afterFirst = factory->GetNumberOfObjects();
    QelCurve* const handed = smoothing->GetResult();
    const std::vector<QelMathPoint> firstPoles = PolesOf(handed);
    ASSERT_FALSE(firstPoles.empty());
    // The first result is the caller's now: the second run adds its own.
    EXPECT_EQ(smoothing->Run(), first);
    EXPECT_EQ(factory->GetNumberOfObjects(), afterFirst + 1);
    EXPECT_TRUE(IsValidGeometricObject(handed));
    EXPECT_EQ(PolesOf(handed), firstPoles);
    // Not handed over, the second run's result gives way to the third's.
    EXPECT_EQ(smoothing->Run(), first);
    EXPECT_EQ(factory->GetNumberOfObjects(), afterFirst + 1);
    EXPECT_EQ(smoothing->GetMaxDeviation(), deviation);
    EXPECT_EQ(PolesOf(smoothing->GetResult()), firstPoles);
    EXPECT_LT(DenseDeviation(*input, *smoothing->GetResult()), 1e-9);
  }
}

}  // namespace
}  // namespace galvorn
