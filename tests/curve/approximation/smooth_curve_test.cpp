#include "galvorn/curve/approximation/smooth_curve.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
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

/// The total variation of C'' over the limits, sampled on 4000 steps: the jumps of curvature of a
/// quadratic at its knots, the wiggles of noisy poles.
double SecondDerivativeVariation(const QelCurve& curve) {
  const QelCrvLimits limits = curve.GetLimits();
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  const int steps = 4000;
  double variation = 0;
  QelMathVector before = curve.EvalSecondDeriv(curve.CreateParam(low));
  for (int i = 1; i <= steps; ++i) {
    const QelMathVector now =
        curve.EvalSecondDeriv(curve.CreateParam(low + i * (high - low) / steps));
    variation += (now - before).Norm();
    before = now;
  }
  return variation;
}

// A quadratic is smoothed as any curve: the fit answered the quadratic itself, whose derivative
// energies the smoothing has not, and every quadratic failed. A plane one and one on a plane.
TEST_F(SmoothCurveTest, AQuadraticIsSmoothedWithinTheTolerance) {
  std::vector<double> knots;
  std::vector<int> multiplicities;
  for (int i = 0; i <= 12; ++i) {
    knots.push_back(-4 + 1.1 * i + (i > 0 && i < 12 ? 0.3 * std::sin(2.3 * i) : 0.0));
    multiplicities.push_back(i == 0 || i == 12 ? 3 : 1);
  }
  const QelKnotVector vector(2, 0, 13, knots.data(), multiplicities.data());
  test::Random random(11);
  std::vector<QelMathPoint> poles;
  std::vector<double> uv;
  for (int i = 0; i < vector.GetNumberOfControlPoints(); ++i) {
    poles.emplace_back(2.0 * i + 5 + 0.02 * random.Real(),
                       4 * std::sin(0.4 * i) + 0.02 * random.Real(), 0.1 * i * i - 2);
    uv.push_back(1.5 * i + 0.02 * random.Real());
    uv.push_back(3 * std::cos(0.5 * i) + 0.02 * random.Real());
  }
  QelPlane* const plane = factory->CreatePlane(SkewPlane());
  const QelCurve* const inputs[2] = {
      factory->CreateNurbsCurve(vector, false, poles),
      factory->CreatePNurbs(vector, false, uv.data(), nullptr, plane)};
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_SmoothCurve_QuadraticsFittedByCubics - 1)}) {
    for (int dimension = 3; dimension >= 2; --dimension) {
      SCOPED_TRACE(testing::Message() << "level " << level << " dimension " << dimension);
      const QelCurve* const input = inputs[3 - dimension];
      const Smoothing smoothing(QelCreateSmoothCurve(factory, input, input->GetLimits(), dimension,
                                                     0.05, GetVyrSoftwareConfiguration(level)));
      const int code = smoothing->Run();
      if (level < QelVyrVersionLevel_SmoothCurve_QuadraticsFittedByCubics) {
        EXPECT_EQ(code, 1);
        continue;
      }
      ASSERT_EQ(code, 0);
      const QelCurve* const result = smoothing->GetResult();
      ASSERT_NE(result, nullptr);
      EXPECT_GE(result->GetKnotVector()->GetDegree(), 3);
      const QelCrvLimits in = input->GetLimits(), out = result->GetLimits();
      EXPECT_LE(std::max(DenseDeviation(*input, *result, in, out),
                         DenseDeviation(*result, *input, out, in)),
                0.05 * (1 + 1e-9));
      EXPECT_LE(smoothing->GetMaxDeviation(), 0.05);
      EXPECT_LT(SecondDerivativeVariation(*result), 0.5 * SecondDerivativeVariation(*input));
      const double resolution = factory->GetResolution(0);
      EXPECT_LE(input->EvalPoint(in.GetLow()).DistanceTo(result->EvalPoint(out.GetLow())),
                resolution);
      EXPECT_LE(input->EvalPoint(in.GetHigh()).DistanceTo(result->EvalPoint(out.GetHigh())),
                resolution);
    }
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
  // The whole curve, then limits within its knots, which the result follows.
  const QelCrvLimits whole = input->GetLimits();
  for (const QelCrvLimits& asked : {whole, QelCrvLimits(-1.3, 9.1)}) {
    SCOPED_TRACE(asked.GetLowValue());
    input->SetLimits(asked);
    const Smoothing smoothing(QelCreateSmoothCurve(factory, input, asked, 2, 0.05, config));
    smoothing->SetKeepInputSegmentation(1);
    ASSERT_EQ(smoothing->Run(), 0);
    const auto* const result = dynamic_cast<const QelPNurbs*>(smoothing->GetResult());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetSupport(), plane);
    const QelCrvLimits out = result->GetLimits();
    EXPECT_LE(std::max(DenseDeviation(*input, *result, asked, out),
                       DenseDeviation(*result, *input, out, asked)),
              0.05 * (1 + 1e-9));
    EXPECT_GT(smoothing->GetMaxDeviation(), 0.5 * 0.05);
    const double resolution = factory->GetResolution(0);
    EXPECT_LE(input->EvalPoint(asked.GetLow()).DistanceTo(result->EvalPoint(out.GetLow())),
              resolution);
    EXPECT_LE(input->EvalPoint(asked.GetHigh()).DistanceTo(result->EvalPoint(out.GetHigh())),
              resolution);
  }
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

/// One member of a generated family of noisy waves: its degree, whether it is rational, how far
/// it lies from the origin, whether its knots and poles run backwards, and its limits: the whole,
/// inside its knots, or past its last knot.
struct WaveMember {
  int degree;
  bool rational;
  double offset;
  bool reversed;
  enum class Limits { kWhole, kInside, kPast } limits;
};

/// A wave of 14 uneven arcs, its poles shaken by up to 0.02.
QelNurbsCurve* FamilyWave(const QelGeoFactory& factory, const WaveMember& member, int seed) {
  test::Random random(seed);
  const int arcs = 14;
  std::vector<double> knots{0};
  for (int i = 1; i <= arcs; ++i) knots.push_back(knots.back() + random.Real(0.4, 2.5));
  std::vector<int> multiplicities(knots.size(), 1);
  multiplicities.front() = multiplicities.back() = member.degree + 1;
  if (member.reversed) {
    const double last = knots.back();
    std::reverse(knots.begin(), knots.end());
    for (double& knot : knots) knot = 3 - knot + last;  // on [3, 3 + length], backwards
  }
  const QelKnotVector vector(member.degree, 0, static_cast<int>(knots.size()), knots.data(),
                             multiplicities.data());
  const int count = vector.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    const double x = 3.0 * i;
    poles.emplace_back(member.offset + x + 0.02 * random.Real(),
                       member.offset + 5 * std::sin(0.4 * x) + 0.02 * random.Real(),
                       -member.offset + 0.05 * x * x + 0.02 * random.Real());
    weights.push_back(member.rational ? random.Real(0.7, 1.4) : 1.0);
  }
  if (member.reversed) {
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  return factory.CreateNurbsCurve(vector, member.rational, poles, weights.data());
}

/// Noisy waves of a generated family, smoothed within 0.05 with and without the removal of
/// knots. A searched success lies within the tolerance of the input over the limits asked, both
/// ways by dense sampling, keeps its ends on the input's and reports a deviation at least the one
/// measured. Limits within the knots are followed; limits past the last knot are refused where
/// they are defined.
TEST_F(SmoothCurveTest, AGeneratedFamilyIsSmoothedWithinTheToleranceOverItsLimits) {
  using Limits = WaveMember::Limits;
  const double tolerance = 0.05;
  const double resolution = factory->GetResolution(0);
  int smoothed = 0;
  for (int k = 0; k < 16; ++k) {
    const WaveMember member{k % 2 ? 5 : 3, (k / 2) % 2 == 1, (k / 4) % 2 ? 1e4 : 0.0,
                            (k / 8) % 2 == 1, static_cast<Limits>(k % 3)};
    SCOPED_TRACE(testing::Message() << "member " << k);
    QelNurbsCurve* const input = FamilyWave(*factory, member, 11 + k);
    const QelCrvLimits knots = input->GetLimits();
    QelCrvLimits asked = knots;
    if (member.limits == Limits::kInside) {
      asked = QelCrvLimits(knots.GetLowValue() + 0.37, knots.GetHighValue() - 1.3);
      input->SetLimits(asked);
    } else if (member.limits == Limits::kPast) {
      asked = QelCrvLimits(knots.GetLowValue(), knots.GetHighValue() + 0.4);
      EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(
          0x20008, [&] { input->DefineLimits(asked, asked); }));
      continue;
    }
    // Searched, searched with the removal of knots, and by a fixed factor, which has no tolerance
    // to hold and reports its figure.
    struct Mode {
      int keep;
      double factor;
    };
    for (const Mode& mode : {Mode{1, 0.0}, Mode{0, 0.0}, Mode{1, 1e-3}}) {
      const int keep = mode.keep;
      const double factor = mode.factor;
      const Smoothing smoothing(QelCreateSmoothCurve(factory, input, asked, 3, tolerance, config));
      smoothing->SetKeepInputSegmentation(keep);
      if (factor > 0) smoothing->SetSmoothingFactor(factor);
      const int code = smoothing->Run();
      ASSERT_EQ(code, 0) << "keep " << keep;
      smoothed += code == 0 && factor == 0;
      const QelCurve* const result = smoothing->GetResult();
      ASSERT_NE(result, nullptr);
      const QelCrvLimits out = result->GetLimits();
      const double there = DenseDeviation(*input, *result, asked, out);
      const double back = DenseDeviation(*result, *input, out, asked);
      const bool held = code == 0 && factor == 0;
      const double claimed = held ? tolerance : smoothing->GetMaxDeviation();
      EXPECT_LE(std::max(there, back), claimed * (1 + 1e-9) + 1e-11 * (member.offset + 100))
          << "keep " << keep;
      EXPECT_GE(smoothing->GetMaxDeviation(), (1 - 1e-3) * std::max(there, back));
      if (factor == 0) {
        EXPECT_LE(smoothing->GetMaxDeviation(), tolerance);
      }
      // Far out the coordinates themselves round to about 1e-12 of their size.
      const double allowed = resolution + 1e-11 * (member.offset + 100);
      EXPECT_LE(input->EvalPoint(asked.GetLow()).DistanceTo(result->EvalPoint(out.GetLow())),
                allowed);
      EXPECT_LE(input->EvalPoint(asked.GetHigh()).DistanceTo(result->EvalPoint(out.GetHigh())),
                allowed);
    }
  }
  EXPECT_GE(smoothed, 22);
}

/// Closed noisy loops on uneven periodic knots: cubic and quintic, rational or not, near and far
/// from the origin. Each is smoothed within 0.05, searched and with the removal of knots: both
/// ways by dense sampling the answer lies within the tolerance and within the figure it reports,
/// and keeps the seam where it was; kept on its knots, a loop that needs no fit keeps its poles and
/// is less wavy.
TEST_F(SmoothCurveTest, AClosedCurveOnPeriodicKnotsIsSmoothedWithinTheTolerance) {
  const double tolerance = 0.05;
  for (int k = 0; k < 8; ++k) {
    const int degree = k % 2 ? 5 : 3;
    const bool rational = (k / 2) % 2 == 1;
    const double offset = (k / 4) % 2 ? 1e4 : 0.0;
    SCOPED_TRACE(testing::Message() << "loop " << k);
    test::Random random(40 + k);
    std::vector<double> knots{-1.5};
    for (int i = 1; i <= 24; ++i) knots.push_back(knots.back() + random.Real(0.5, 2.0));
    const std::vector<int> multiplicities(knots.size(), 1);
    const QelKnotVector vector(degree, 1, static_cast<int>(knots.size()), knots.data(),
                               multiplicities.data());
    const int count = vector.GetNumberOfControlPoints();
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 0; i < count; ++i) {
      const double a = 2 * QelPI * i / count;
      poles.emplace_back(offset + 30 * std::cos(a) + 0.03 * random.Real(),
                         offset + 20 * std::sin(a) + 0.03 * random.Real(),
                         2 * std::sin(3 * a) + 0.03 * random.Real());
      weights.push_back(rational ? random.Real(0.7, 1.4) : 1.0);
    }
    QelNurbsCurve* const closed =
        factory->CreateNurbsCurve(vector, rational, poles, weights.data());
    ASSERT_TRUE(closed->IsPeriodic());
    for (const int keep : {1, 0}) {
      const Smoothing smoothing = Smooth(closed, tolerance);
      smoothing->SetKeepInputSegmentation(keep);
      ASSERT_EQ(smoothing->Run(), 0) << "keep " << keep;
      const auto* const result = dynamic_cast<const QelNurbsCurve*>(smoothing->GetResult());
      ASSERT_NE(result, nullptr);
      const double measured =
          std::max(DenseDeviation(*closed, *result), DenseDeviation(*result, *closed));
      EXPECT_LE(measured, tolerance * (1 + 1e-9) + 1e-11 * offset) << "keep " << keep;
      EXPECT_GE(smoothing->GetMaxDeviation(), (1 - 1e-3) * measured) << "keep " << keep;
      const QelMathPoint seam = closed->EvalPoint(closed->GetLimits().GetLow());
      for (const QelCrvParam& end : {result->GetLimits().GetLow(), result->GetLimits().GetHigh()}) {
        EXPECT_LE(result->EvalPoint(end).DistanceTo(seam), 1e-3 + 1e-11 * offset)
            << "keep " << keep;
      }
      if (keep && !rational) {
        EXPECT_TRUE(result->IsPeriodic());
        EXPECT_EQ(result->GetNumberOfControlPoints(), count);
        EXPECT_LT(ThirdDerivativeEnergy(*result), 0.95 * ThirdDerivativeEnergy(*closed));
      }
    }
  }
}

/// A noisy cubic of 400 poles on uniform knots, as a scan gives: the fit that starts the smoothing
/// of more than 50 arcs keeps at most 256 and uses the tolerance up, and its curve is the answer.
/// Its deviation, both ways by dense sampling, is what is reported. Far beyond the model nothing
/// can be measured to a tolerance, and the smoothing refuses.
TEST_F(SmoothCurveTest, AFittedAnswerReportsItsDeviationAndNothingBeyondTheModelIsAnswered) {
  for (const double offset : {0.0, 3e6}) {
    SCOPED_TRACE(offset);
    const int count = 400;
    std::vector<double> knots;
    for (int i = 0; i <= count - 3; ++i) knots.push_back(static_cast<double>(i) / (count - 3));
    const QelKnotVector vector = QelKnotVector::CreateClamped(3, knots, 1);
    test::Random random(5);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < count; ++i) {
      poles.emplace_back(offset + 10.0 * i + 0.02 * random.Real(),
                         20 * std::sin(0.5 * i) + 0.02 * random.Real(),
                         15 * std::cos(0.3 * i) + 0.02 * random.Real());
    }
    QelNurbsCurve* const input = factory->CreateNurbsCurve(vector, false, poles);
    const Smoothing smoothing = Smooth(input, 0.05);
    smoothing->SetKeepInputSegmentation(1);
    const int code = smoothing->Run();
    if (offset > 0) {
      EXPECT_EQ(code, 1);
      continue;
    }
    ASSERT_EQ(code, 0);
    const QelCurve* const result = smoothing->GetResult();
    ASSERT_NE(result, nullptr);
    const double measured =
        std::max(DenseDeviation(*input, *result), DenseDeviation(*result, *input));
    EXPECT_GT(measured, 0.01);
    EXPECT_GE(smoothing->GetMaxDeviation(), (1 - 1e-3) * measured);
    EXPECT_LE(smoothing->GetMaxDeviation(), 1.05 * measured);
  }
}

/// A clamped cubic through 16 poles given one row a pole, on 14 knots that are simple inside.
QelNurbsCurve* CubicOfRows(const QelGeoFactory& factory, const double (&rows)[16][3],
                           std::span<const double> knots, int thrownPole = -1,
                           const QelMathPoint& thrownTo = {}) {
  std::vector<QelMathPoint> poles;
  for (const auto& p : rows) poles.emplace_back(p[0], p[1], p[2]);
  if (thrownPole >= 0) poles[thrownPole] = thrownTo;
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
}

/// Waves with a pole thrown out: the third a thousand units along the way, where the curve runs
/// out and folds back on itself, its two legs closer than the tolerance; or the last but two far
/// to the side, where it rushes to its end and bends there. A smoothing that shortens the tip or
/// cuts the bend stays near the input at every point but those, which a measure must reach. An
/// answer keeps within what it claims there, both ways by dense sampling.
TEST_F(SmoothCurveTest, AFoldOrABendAtAnEndIsMeasured) {
  struct Thrown {
    const char* name;
    int pole;  // counted from 0
    QelMathPoint position;
    std::vector<double> knots;
  };
  const Thrown cases[] = {{"fold",
                           2,
                           {1124.034, -2.650, 4.467},
                           {0, 7.50195, 15.6356, 19.8698, 32.4864, 41.3418, 50.0317, 58.0902,
                            65.8471, 75.2604, 87.8232, 102.192, 114.427, 122.232}},
                          {"bend at the end",
                           13,
                           {97.199, -303.208, 9.412},
                           {0, 7.72882, 19.2711, 19.8698, 32.4864, 50.0317, 58.0902, 65.8470782,
                            65.8470924, 75.2604, 87.8232, 102.192, 114.427, 122.224}}};
  const double wave[16][3] = {{7, -3, 4},
                              {9.574, -2.884, 4.154},
                              {12.782, -2.650, 4.467},
                              {22.544, -0.768, 4.791},
                              {30.256, 2.174, 5.395},
                              {37.879, 6.086, 6.603},
                              {45.397, 10.488, 6.304},
                              {52.852, 14.594, 6.751},
                              {60.628, 17.443, 7.218},
                              {69.387, 16.538, 7.743},
                              {77.391, 10.126, 8.223},
                              {84.358, 0.090, 8.641},
                              {91.271, -10.383, 9.056},
                              {97.199, -16.950, 9.412},
                              {104.254, -21.115, 9.835},
                              {107, -22.178, 10}};
  for (const Thrown& c : cases) {
    SCOPED_TRACE(c.name);
    QelNurbsCurve* const input = CubicOfRows(*factory, wave, c.knots, c.pole, c.position);
    for (const int keep : {1, 0}) {
      const Smoothing smoothing = Smooth(input, 0.05);
      smoothing->SetKeepInputSegmentation(keep);
      const int code = smoothing->Run();
      ASSERT_TRUE(code == 0 || code == 1 || code == 10) << code;
      if (code == 1) continue;
      // Nothing smoothed leaves the fitted copy, with the deviation it reports.
      const double claimed = code == 0 ? 0.05 : smoothing->GetMaxDeviation() + 1e-9;
      const QelCurve* const result = smoothing->GetResult();
      EXPECT_LE(std::max(DenseDeviation(*input, *result), DenseDeviation(*result, *input)),
                claimed * (1 + 1e-9))
          << "keep " << keep << ", code " << code;
    }
  }
}

/// A wave of 16 poles on 13 uneven arcs, about 110 from the origin, whose limits are not its
/// knot range: they stop short of a last knot far away. Smoothed over its limits, the result
/// either keeps within the tolerance of the input there, measured both ways by dense sampling,
/// with its ends on the input's, or the smoothing refuses. Limits past the last knot are refused
/// where they are defined.
TEST_F(SmoothCurveTest, LimitsOtherThanTheKnotsAreHeldOrRefused) {
  const double poles[16][3] = {{7, -3, 4},
                               {9.574, -2.875, 4.154},
                               {14.782, -2.650, 4.467},
                               {22.544, -0.768, 4.933},
                               {30.256, 2.174, 5.395},
                               {37.879, 6.086, 5.853},
                               {45.397, 10.488, 6.3},
                               {52.852, 14.594, 6.751},
                               {60.628, 18.443, 7.218},
                               {69.387, 16.538, 7.743},
                               {77.391, 10.126, 8.223},
                               {84.358, 0.090, 8.641},
                               {91.271, -10.383, 9.056},
                               {97.199, -21.950, 9.412},
                               {104.254, -22.115, 9.835},
                               {107, -22.178, 10}};
  struct Case {
    double lastKnot, limit;
  };
  for (const Case c : {Case{960.796, 122.224}, Case{121.776, 122.224}, Case{122.222, 122.224}}) {
    SCOPED_TRACE(c.lastKnot);
    std::vector<double> knots = {0,       7.72882, 15.6356, 23.8698, 32.4864, 41.3418, 50.0317,
                                 58.0902, 65.8495, 75.2604, 87.8232, 102.192, 114.427, c.lastKnot};
    QelNurbsCurve* const input = CubicOfRows(*factory, poles, knots);
    const QelCrvLimits asked(0.0, c.limit);
    if (c.limit > c.lastKnot) {
      EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(
          0x20008, [&] { input->DefineLimits(asked, asked); }));
      continue;
    }
    input->DefineLimits(asked, asked);
    const QelCrvLimits range = input->GetLimits();
    const double tolerance = 0.05;
    const Smoothing smoothing(QelCreateSmoothCurve(factory, input, range, 3, tolerance, config));
    const int code = smoothing->Run();
    ASSERT_TRUE(code == 0 || code == 1) << code;
    if (code != 0) continue;
    const QelCurve* const result = smoothing->GetResult();
    ASSERT_NE(result, nullptr);
    const QelCrvLimits out = result->GetLimits();
    EXPECT_LE(DenseDeviation(*input, *result, range, out), tolerance * (1 + 1e-3));
    EXPECT_LE(DenseDeviation(*result, *input, out, range), tolerance * (1 + 1e-3));
    EXPECT_LE(smoothing->GetMaxDeviation(), tolerance);
    const double resolution = factory->GetResolution(0);
    EXPECT_LE(input->EvalPoint(range.GetLow()).DistanceTo(result->EvalPoint(out.GetLow())),
              resolution);
    EXPECT_LE(input->EvalPoint(range.GetHigh()).DistanceTo(result->EvalPoint(out.GetHigh())),
              resolution);
  }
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
