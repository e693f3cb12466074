/*
 * Checks the values QelSpineCurvatureEquation returns for straight segments that run parallel to
 * the z axis or lie on it. Make builds an equation that maps a parameter range onto the limits of
 * the curve. Without transformations Eval gives a measure along the axis; after SetTransformations
 * it gives a difference quotient of the turned spine point.
 */
#include "galvorn/sweep/shape/spine_curvature_equation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/core/object.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class SpineCurvatureEquationTest : public GeometryTest {
 protected:
  /// The reference vector (0, 1, 0) is where a positive turn about the axis moves (1, 1, z).
  QelSpineCurvatureEquation Make(const QelCurve* curve, double d0, double d1, int orientation = 1) {
    return QelSpineCurvatureEquation(config, axis, QelMathVector(0, 1, 0), 1.0, 1.0, curve,
                                     curve->GetLimits(), orientation, d0, d1,
                                     QelToleranceOf(factory));
  }
  // The direction has length 2, so the expected slopes of size 1 hold only if the measure does not
  // scale with that length.
  const QelMathLine axis{QelMathPoint(0, 0, 0), QelMathVector(0, 0, 2)};
};

TEST_F(SpineCurvatureEquationTest, TheAxialMeasureAndItsDerivative) {
  const QelLine* segment = factory->CreateLine(QelMathPoint(1, 1, 0), QelMathPoint(1, 1, 3));
  QelSpineCurvatureEquation equation = Make(segment, 0.0, 3.0);
  for (double x : {0.0, 0.7, 2.2, 3.0}) {
    EXPECT_NEAR(equation.Eval(x), -x, 1e-12) << x;  // signed: u = (0, 0, -1)
    EXPECT_NEAR(equation.EvalFirstDeriv(x), -1.0, 1e-12) << x;
  }
  EXPECT_TRUE(equation.IsOption(3));
  QelSpineCurvatureEquation older(GetVyrSoftwareConfiguration(0), axis, QelMathVector(1, 0, 0), 1.0,
                                  1.0, segment, segment->GetLimits(), 1, 0.0, 3.0,
                                  QelToleranceOf(factory));
  EXPECT_NEAR(older.Eval(2.2), 2.2, 1e-12);  // unsigned before the extended speed laws
  EXPECT_FALSE(older.IsOption(2));

  // A range of zero length reads the start of the curve.
  QelSpineCurvatureEquation flat = Make(segment, 2.0, 2.0);
  // The range is the single value 2, yet the result is 0, the measure at z = 0, for a parameter
  // below it and for one above it.
  EXPECT_NEAR(flat.Eval(0.0), 0.0, 1e-12);
  EXPECT_NEAR(flat.Eval(5.0), 0.0, 1e-12);
  EXPECT_FALSE(std::isnan(flat.EvalFirstDeriv(0.0)));
}

TEST_F(SpineCurvatureEquationTest, TransformationMeasuresAndADuplicateThatMatches) {
  const QelLine* segment = factory->CreateLine(QelMathPoint(1, 1, 0), QelMathPoint(1, 1, 3));
  QelSpineCurvatureEquation equation = Make(segment, 0.0, 3.0);
  const QelMathTransformation turn(1e-3, axis);
  const QelMathTransformation* one[2] = {&turn, nullptr};
  equation.SetTransformations(1e-3, one, 0);
  // The point (1, 1, 1.3) lies sqrt(2) from the axis, so a turn of 1e-3 moves it by about sqrt(2)
  // * 1e-3, and dividing by the step 1e-3 leaves sqrt(2). The chord falls short of the arc by some
  // 6e-8 after the division, well inside the tolerance.
  EXPECT_NEAR(equation.Eval(1.3), std::sqrt(2.0), 1e-6);
  EXPECT_FALSE(equation.IsOption(2));
  const QelMathTransformation back(-1e-3, axis);
  const QelMathTransformation* reversed[2] = {&back, nullptr};
  QelSpineCurvatureEquation against = Make(segment, 0.0, 3.0);
  against.SetTransformations(1e-3, reversed, 0);
  // The step stays positive while the turn goes against the reference vector, which flips the
  // sign.
  EXPECT_NEAR(against.Eval(1.3), -std::sqrt(2.0), 1e-6);
  equation.SetOffset(0.5);
  // Taken after SetTransformations and SetOffset, so equal values show that the duplicate carries
  // both settings. The caller owns it.
  std::unique_ptr<QelMathFunctionX> copy(equation.Duplicate());
  EXPECT_NEAR(copy->Eval(1.3), equation.Eval(1.3), 1e-15);
  EXPECT_NEAR(equation.Eval(1.3), std::sqrt(2.0) + 0.5, 1e-6);

  // A spine point on the axis is left in place by the turn: no second difference, not NaN.
  const QelLine* onAxis = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 3));
  QelSpineCurvatureEquation still = Make(onAxis, 0.0, 3.0);
  // Twice the first angle, so that the spine point and its two images stand at 0, 1 and 2 equal
  // steps.
  const QelMathTransformation twice(2e-3, axis);
  const QelMathTransformation* two[2] = {&turn, &twice};
  still.SetTransformations(1e-3, two, 1);
  // The exact comparison also rejects NaN, which compares equal to nothing.
  EXPECT_EQ(still.Eval(1.0), 0.0);
}

}  // namespace
}  // namespace galvorn
