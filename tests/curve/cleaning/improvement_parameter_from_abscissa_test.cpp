/*
 * Builds a chain of two curves and checks the functions that turn arc length along it into its
 * running parameter. The expected values come from measuring each source curve separately, so the
 * chain's own results are compared with independent lengths. Each function is tested at five
 * stations, for its slope at both ends, and then more loosely at points in between.
 */
#include "curve/cleaning/improvement/parameter_from_abscissa.h"

#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class ParameterFromAbscissaTest : public GeometryTest {};

TEST_F(ParameterFromAbscissaTest, TheFunctionsGiveTheParameterAtEachArcLength) {
  // A curve used forward on part of its range, then one used backwards.
  QelCurve* forward = MakeTwistedNurbs(factory, 3);
  QelCurve* backward = MakeQuinticSpline(factory);
  QelCurve* curves[] = {forward, backward};
  // The first curve contributes only 2.5 to 8, so its share of the chain's parameter is 5.5, not
  // its full range.
  const QelCrvLimits limits[] = {QelCrvLimits(forward->CreateParam(2.5), forward->CreateParam(8)),
                                 backward->GetLimits()};
  const int orientations[] = {1, -1};
  const int sides[] = {1, 1};
  const QelChainRef chain =
      QelChainRef::Adopt(CreateCompositeCurve(2, curves, limits, orientations, sides));

  QelFunctionParamFromCurvilinearAbs function(chain.Get(), factory, config);
  QelListPtrQelCurve functions;
  QelRawColldouble params;
  QelRawColldouble abscissae;
  // Asking for results before Compute must leave the parameters empty; the same three lists are
  // filled by the second call.
  function.GetResults(functions, params, abscissae);
  EXPECT_TRUE(params.IsEmpty());
  function.Compute();
  function.GetResults(functions, params, abscissae);
  // Two functions share three boundaries: function i + 1 runs from entry i + 1 to entry i + 2,
  // with indices starting at 1.
  ASSERT_EQ(functions.Size(), 2);
  ASSERT_EQ(params.Size(), 3);
  ASSERT_EQ(abscissae.Size(), 3);
  const QelMassProperties1D first(config, forward);
  const QelMassProperties1D second(config, backward);
  const double length1 = first.GetLengthFromParams(limits[0].GetLow(), limits[0].GetHigh());
  const double length2 = second.GetLengthFromParams(limits[1].GetLow(), limits[1].GetHigh());
  EXPECT_DOUBLE_EQ(params[2], 5.5);
  EXPECT_DOUBLE_EQ(params[3], 5.5 + limits[1].GetLength());
  EXPECT_NEAR(abscissae[2], length1, 1e-9);
  EXPECT_NEAR(abscissae[3], length1 + length2, 1e-9);

  for (int i = 0; i < 2; ++i) {
    const QelCurve* x = functions[i + 1];
    const QelMassProperties1D& measure = i == 0 ? first : second;
    // p0 is where the chain enters the curve, so for the reversed curve it is the high limit and
    // p4 the low one.
    const QelCrvParam p0 = i == 0 ? limits[0].GetLow() : limits[1].GetHigh();
    const QelCrvParam p4 = i == 0 ? limits[0].GetHigh() : limits[1].GetLow();
    // The five stations: even steps of the parameter, at their own arc lengths.
    for (int k = 0; k <= 4; ++k) {
      // On the first curve the step is 5.5 / 4 = 1.375, giving 2.5, 3.875, 5.25, 6.625 and 8; on
      // the second the step is negative, hence the absolute values below.
      const QelCrvParam pk = p0 + k * (p4 - p0) / 4;
      const double s = abscissae[i + 1] + std::fabs(measure.GetLengthFromParams(p0, pk));
      EXPECT_NEAR(x->EvalPoint(x->CreateParam(s)).GetX(), params[i + 1] + std::fabs(pk - p0), 1e-9)
          << i << " " << k;
    }
    // The slope at both ends is that of the parameter along the chain: 1 / speed.
    for (const auto& [end, s] :
         {std::pair{p0, abscissae[i + 1]}, std::pair{p4, abscissae[i + 2]}}) {
      const double speed = curves[i]->EvalFirstDeriv(end).Norm();
      EXPECT_NEAR(x->EvalFirstDeriv(x->CreateParam(s)).GetX(), 1 / speed, 1e-9 / speed) << i;
    }
    // In between the function stays near the true parameter.
    for (int k = 0; k <= 20; ++k) {
      const double s = abscissae[i + 1] + (abscissae[i + 2] - abscissae[i + 1]) * k / 20;
      const double value = x->EvalPoint(x->CreateParam(s)).GetX();
      // x grows along the chain from the running parameter.
      const double t = i == 0 ? value - params[1] + limits[0].GetLowValue()
                              : params[2] - value + limits[1].GetHighValue();
      // Turns the function's value back into a parameter of the source curve and measures the
      // length walked to it. On the first curve, a value 1 past params[1] gives t = 3.5; on the
      // second, t falls from the high limit as the value grows.
      const double walked = std::fabs(measure.GetLengthFromParams(p0, curves[i]->CreateParam(t)));
      // Between stations the match is approximate, so the error may reach 1% of this curve's
      // length.
      EXPECT_NEAR(walked, s - abscissae[i + 1], 0.01 * (abscissae[i + 2] - abscissae[i + 1]))
          << i << " " << k;
    }
  }
  // The functions were made through the factory and are removed only after the last evaluation.
  for (QelCurve* made : functions) factory->Remove(made);
}

}  // namespace
}  // namespace galvorn
