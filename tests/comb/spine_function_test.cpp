/*
 * Evaluates a spine function on each curve of a two-arc chain, the second arc reversed, after
 * moving its definition interval and adding a deformation law. The first derivative is compared
 * with central differences of the value, a duplicate with its source, and the sense of the value
 * with the way the support point moves. The interval and the law are set before the duplicate is
 * made and before any evaluation.
 */
#include "galvorn/comb/spine_function.h"

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/law.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

TEST_F(GeometryTest, SpineFunctionOfAReversedCurveWithAShiftedInterval) {
  QelCurve* curves[] = {MakeArc(factory), MakeArc(factory)};
  QelCrvLimits limits[2];
  curves[0]->GetLimits(limits[0]);
  curves[1]->GetLimits(limits[1]);
  const int orientations[] = {1, -1};
  auto chain =
      QelChainRef::Adopt(QelInternalCreateCompositeCurve(2, curves, limits, orientations, nullptr));
  const QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
  QelFrFObject model(factory, nullptr);
  for (const int curve : {0, 1}) {
    QelNewSpineFunction function(&model, 0, chain.Get(), mapping.get(), curve);
    EXPECT_STREQ(function.IsA(), "QelNewSpineFunction");
    QelMathInterval interval;
    function.GetDefinitionInterval(interval);
    // Shifted as the improvement shifts it: the function still reads the same chain points.
    function.SetDefinitionInterval(QelMathInterval(interval.GetStart() - 4, interval.GetEnd() - 4));
    // Only the third slot holds a law. It rises from 0.1 at -10 to 0.3 at 40 rather than staying
    // constant, so its variation enters the differences of the value too.
    QelLaw* laws[3] = {nullptr, nullptr, factory->CreateLinearLaw(-10, 0.1, 40, 0.3)};
    function.SetDeformationLaw(laws);
    const std::unique_ptr<QelFrFGeneralComb> copy(function.Duplicate());
    const double length = interval.GetEnd() - interval.GetStart();
    const double h = 1e-5 * length;
    for (const double ratio : {0.2, 0.5, 0.8}) {
      // The interval read above still holds the unshifted ends, so the shift of -4 is repeated
      // here. Ratios of 0.2 to 0.8 keep t - h and t + h inside.
      const double t = interval.GetStart() - 4 + ratio * length;
      QelMathVector value, below, above, derivative, copied;
      ASSERT_EQ(function.Eval(t, value), 0);
      function.Eval(t - h, below);
      function.Eval(t + h, above);
      ASSERT_EQ(function.EvalFirstDerivative(t, derivative), 0);
      EXPECT_NEAR((derivative - (above - below) * (0.5 / h)).Norm(), 0.0, 1e-5) << curve;
      copy->Eval(t, copied);
      EXPECT_EQ(copied, value);
      // The value runs along the chain.
      QelMathPoint here, ahead;
      function.EvalPointOnSupport(t, here);
      function.EvalPointOnSupport(t + h, ahead);
      // The law's part is taken off the value before its sense is tested. On the reversed arc, a
      // tangent in the arc's own sense would make the product negative.
      QelMathVector correction;
      function.EvalLaw(t, correction);
      EXPECT_GT((ahead - here).Dot(value - correction), 0.0);
    }
  }
}

}  // namespace
}  // namespace galvorn
