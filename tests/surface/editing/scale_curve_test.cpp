/*
 * Checks a curve that blends two lines as first + (second - first) * s(t) against closed forms for
 * its point and first two derivatives. Central differences of the blend's own values then test the
 * derivatives without relying on those formulas.
 */
#include "galvorn/surface/editing/scale_curve.h"

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using ScaleCurveTest = GeometryTest;

TEST_F(ScaleCurveTest, BlendsTwoLinesByAQuadraticLaw) {
  QelLine* first = factory->CreateLine(QelMathPoint(10, -3, 4), QelMathPoint(22, 5, -1));
  QelLine* second = factory->CreateLine(QelMathPoint(-6, 14, 9), QelMathPoint(3, 2, 30));
  // Coefficients run from the constant term upwards.
  const double coefficients[] = {0, 0, 1};
  const QelMathPolynomX law(2, coefficients);  // s(t) = t^2
  const QelScaleCurve blend(first, second, &law);
  EXPECT_STREQ(blend.IsA(), "QelScaleCurve");
  EXPECT_TRUE(blend.IsOption(7));

  double start = 0, end = 0;
  blend.GetLimits(start, end);
  EXPECT_EQ(start, first->GetLimits().GetLowValue());
  EXPECT_EQ(end, first->GetLimits().GetHighValue());

  // Lines are affine in t: their velocities are constant.
  auto at = [](const QelLine* line, double t) { return line->EvalPoint(QelCrvParam(t)); };
  const QelMathVector d1 = at(first, 1) - at(first, 0);
  const QelMathVector d2 = at(second, 1) - at(second, 0);
  for (int k = 0; k <= 8; ++k) {
    // Staying between 5 and 95 percent of the range keeps t - h and t + h inside the limits.
    const double t = start + (end - start) * (0.05 + 0.9 * k / 8);
    const QelMathVector gap = at(second, t) - at(first, t);
    QelMathPoint point;
    QelMathVector firstDerivative, secondDerivative;
    blend.EvalPoint(t, point);
    blend.EvalFirstDeriv(t, firstDerivative);
    blend.EvalSecondDeriv(t, secondDerivative);
    EXPECT_THAT(point, IsNear(at(first, t) + gap * (t * t), 1e-12));
    EXPECT_THAT(firstDerivative, IsNear(d1 + (d2 - d1) * (t * t) + gap * (2 * t), 1e-12));
    // With an affine gap G, the second derivative of G s is 2 G' s' + G s''. Here s' = 2t and s''
    // = 2, which gives the factors 4t and 2.
    EXPECT_THAT(secondDerivative, IsNear((d2 - d1) * (4 * t) + gap * 2.0, 1e-12));

    const double h = 1e-5;
    QelMathPoint before, after;
    QelMathVector derivativeBefore, derivativeAfter;
    blend.EvalPoint(t - h, before);
    blend.EvalPoint(t + h, after);
    blend.EvalFirstDeriv(t - h, derivativeBefore);
    blend.EvalFirstDeriv(t + h, derivativeAfter);
    // 0.5 / h is 1 / (2h). Dividing by so small a step magnifies rounding, hence 1e-6 here against
    // 1e-12 above.
    EXPECT_THAT((after - before) * (0.5 / h), IsNear(firstDerivative, 1e-6));
    EXPECT_THAT((derivativeAfter - derivativeBefore) * (0.5 / h), IsNear(secondDerivative, 1e-6));
  }
}

}  // namespace
}  // namespace galvorn
