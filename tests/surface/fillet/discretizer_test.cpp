/*
 * Runs the fillet discretizer along a sample torus fillet and checks its answer, length and
 * parameter values, then two inputs that give no result. The number of points is set before the
 * run, and the result is fetched after it. The sag is measured independently on both border
 * curves, and the surface must keep its limits whether the run succeeds or fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"
#include "surface/fillet/utilities/discretizer.h"

namespace galvorn {
namespace {

using DiscretizerTest = GeometryTest;

QelFilletSurface* CanonicalTorus(const QelGeoFactory& factory) {
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(factory)) {
    if (sample.name == "torus, canonical") return sample.fillet;
  }
  // Null when no sample bears the name, so callers assert on it before use.
  return nullptr;
}

/// The largest distance of the curve from its chord between the ratios a and b of the limits.
double DenseSag(const QelCurve& curve, const QelCrvLimits& limits, double a, double b) {
  const QelMathPoint pa = curve.EvalPoint(QelCrvParam(a, limits));
  const QelMathPoint pb = curve.EvalPoint(QelCrvParam(b, limits));
  double sag = 0;
  for (int i = 1; i < 50; ++i) {
    const QelMathPoint p = curve.EvalPoint(QelCrvParam(a + (b - a) * i / 50, limits));
    // The cross product over the chord length is the distance from the chord's line; a chord of
    // length 0 would divide by zero.
    sag = std::max(sag, (p - pa).Cross(pb - pa).Norm() / (pb - pa).Norm());
  }
  return sag;
}

TEST_F(DiscretizerTest, SamplesAQuarterOfTheTorusWithinTheSag) {
  QelFilletSurface* torus = CanonicalTorus(*factory);
  ASSERT_TRUE(torus);
  const QelSurLimits limits = torus->GetLimits();
  ObjectCountCheck count(factory, 0);
  QelFrFFSFilletDiscretizer discretizer(factory, config, torus, limits, QelIsoParameterV, 1e-3);
  discretizer.SetNumberOfPoints(15);
  ASSERT_EQ(discretizer.Run(), QelFrFFSError::NoError);
  // A quarter circle of radius 10 - sqrt(2), about 8.586, is about 13.49 long.
  EXPECT_NEAR(discretizer.GetLength(), (10 - std::sqrt(2.0)) * std::numbers::pi / 2,
              1e-6 * discretizer.GetLength());
  int n = 0;
  double* raw = nullptr;
  discretizer.GetResult(n, raw);
  // The result array passes to the caller and is released here with delete[].
  const std::unique_ptr<double[]> values(raw);
  // The 15 points asked for are a minimum; the sag may call for more.
  ASSERT_GE(n, 15);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[n - 1], 1);
  for (int side = 0; side < 2; ++side) {
    // Ratios 0 and 1 of the limits pick the two borders. The values are ratios as well, so they
    // apply to either border whatever its own range.
    QelTemporary<QelCurve> border(
        torus->CreateIsoCurve(QelIsoParameterV, QelSurParam(side, side, limits), factory));
    const QelCrvLimits borderLimits = border->GetLimits();
    for (int i = 1; i < n; ++i) {
      ASSERT_LT(values[i - 1], values[i]);
      EXPECT_LE(DenseSag(*border, borderLimits, values[i - 1], values[i]), 1e-3)
          << side << " " << i;
    }
  }
  EXPECT_TRUE(torus->GetLimits() == limits);
}

TEST_F(DiscretizerTest, AnswersWithoutResultOnMissingInput) {
  QelFrFFSFilletDiscretizer empty(factory, config, nullptr, QelSurLimits(), QelIsoParameterV, 1e-3);
  EXPECT_EQ(empty.Run(), QelFrFFSError::ApproxFailed);
  int n = -1;
  // A pointer that is not null shows that GetResult really resets it; it is never dereferenced.
  double* values = reinterpret_cast<double*>(&n);
  empty.GetResult(n, values);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(values, nullptr);

  // A spine range of no length: the answer 4, no result, the surface's limits back.
  QelFilletSurface* torus = CanonicalTorus(*factory);
  ASSERT_TRUE(torus);
  const QelSurLimits limits = torus->GetLimits();
  // Both U bounds are the same value, while V keeps its full range.
  const QelSurLimits flat(limits.GetULow() + 0.3, limits.GetVLow(), limits.GetULow() + 0.3,
                          limits.GetVHigh());
  ObjectCountCheck count(factory, 0);
  QelFrFFSFilletDiscretizer degenerate(factory, config, torus, flat, QelIsoParameterV, 1e-3);
  degenerate.SetNumberOfPoints(15);
  EXPECT_EQ(degenerate.Run(), QelFrFFSError::GeometryFailed);
  n = -1;
  values = reinterpret_cast<double*>(&n);
  degenerate.GetResult(n, values);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(values, nullptr);
  EXPECT_TRUE(torus->GetLimits() == limits);
}

}  // namespace
}  // namespace galvorn
