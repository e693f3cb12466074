#include "galvorn/curve/approximation/smooth_curve.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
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

}  // namespace
}  // namespace galvorn
