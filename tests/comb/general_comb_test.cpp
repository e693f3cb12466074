/*
 * Exercises what a general comb provides to a derived class that supplies only its vector and
 * support tangent: defaults, derivatives by differences, correction laws and evaluation through a
 * final representation. The derived comb turns slowly in the xy plane, so that expected values
 * have a closed form. Its evaluation either adds the laws' correction to that form or hands over
 * to the final representation, depending on a flag that the last test sets.
 */
#include "galvorn/comb/general_comb.h"

#include <cmath>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// (cos 0.2t, sin 0.2t, 0) plus the correction, or the final representation when asked.
class TurningComb : public QelFrFExternalComb {
 public:
  explicit TurningComb(QelFrFObject* from) : QelFrFExternalComb(from) {}
  const char* IsA() const override { return "TurningComb"; }
  int Eval(double t, QelMathVector& vector) const override {
    if (_EvalOnFinalRepresentation) {
      FinalEval(t, vector);
      return 0;
    }
    // With no laws set the correction is null, which the derivative test relies on when it
    // compares with the bare cosine and sine.
    QelMathVector correction;
    EvalLaw(t, correction);
    vector = QelMathVector(std::cos(0.2 * t), std::sin(0.2 * t), 0.0) + correction;
    return 0;
  }
  void EvalTgtOnSupport(double /*t*/, QelMathVector& tangent) const override {
    tangent = QelMathVector(0, 0, 1);
  }
};

class GeneralCombTest : public GeometryTest {
 protected:
  GeneralCombTest() : model(factory, config) {}
  QelFrFObject model;
};

TEST_F(GeneralCombTest, DefaultsAndOrientations) {
  TurningComb comb(&model);
  QelMathInterval interval;
  comb.GetDefinitionInterval(interval);
  EXPECT_EQ(interval.GetStart(), 0.0);
  EXPECT_EQ(interval.GetEnd(), 1.0);
  EXPECT_EQ(comb.GetFinalRepresentationIndex(), -1);
  EXPECT_EQ(comb.GetParameterScale(), 1.0);
  EXPECT_EQ(comb.GetDeformationLaw()[0], nullptr);
  // Values other than 1 and -1 leave the orientation as it was, here at its default of 1.
  for (const int ignored : {0, 2}) comb.SetCombOrientation(ignored);
  EXPECT_EQ(comb.GetCombOrientation(), 1);
  comb.SetCombOrientation(-1);
  EXPECT_EQ(comb.GetCombOrientation(), -1);
  EXPECT_EQ(comb.IsDegenerated(), 0);
  // An interval of zero length is what makes the comb degenerated.
  comb.SetDefinitionInterval(QelMathInterval(2.0, 2.0));
  EXPECT_EQ(comb.IsDegenerated(), 1);
}

TEST_F(GeneralCombTest, DerivativesAreDifferencesOneSidedAtTheEnds) {
  TurningComb comb(&model);
  comb.SetDefinitionInterval(QelMathInterval(1.0, 3.0));
  const double h = QelMathh1;
  const auto value = [](double t) {
    return QelMathVector(std::cos(0.2 * t), std::sin(0.2 * t), 0);
  };
  // On [1, 3] the step may not leave the interval: forward at 1, backward at 3, and central at 2
  // over a width of 2h.
  const struct {
    double t, below, above;
  } cases[] = {{1.0, 1.0, 1.0 + h}, {2.0, 2.0 - h, 2.0 + h}, {3.0, 3.0 - h, 3.0}};
  for (const auto& c : cases) {
    QelMathVector derivative;
    EXPECT_EQ(comb.EvalFirstDerivative(c.t, derivative), 0);
    // Dividing by the difference of the rounded abscissae, rather than by h or 2h, keeps the
    // expected value within the tight tolerance.
    const QelMathVector expected = (value(c.above) - value(c.below)) * (1 / (c.above - c.below));
    EXPECT_NEAR((derivative - expected).Norm(), 0.0, 1e-12) << c.t;
    // and close to the exact derivative 0.2 (-sin, cos, 0)
    EXPECT_NEAR(derivative.GetY(), 0.2 * std::cos(0.2 * c.t), 1e-5);
  }
  QelMathVector second;
  comb.EvalSecondDerivative(2.0, second);
  // Differentiating twice multiplies the turning vector by -0.2^2 = -0.04, so the sum vanishes.
  EXPECT_NEAR((second + 0.04 * value(2.0)).Norm(), 0.0, 1e-4);
}

TEST_F(GeneralCombTest, CorrectionLawsAreHeldUntilTheCombGoes) {
  QelLaw* x = factory->CreateLinearLaw(0, 0.1, 1, 0.3);
  // A null entry contributes zero to its coordinate. At 0.5 the x law gives 0.1 + 0.5 * 0.2 = 0.2
  // with slope 0.2, and the constant z law has no slope.
  QelLaw* laws[3] = {x, nullptr, factory->CreateConstantLaw(0, 1, -0.5)};
  {
    TurningComb comb(&model);
    comb.SetDeformationLaw(laws);
    QelMathVector correction, derivative, vector;
    comb.EvalLaw(0.5, correction);
    comb.EvalFirstDerivativeLaw(0.5, derivative);
    EXPECT_NEAR((correction - QelMathVector(0.2, 0, -0.5)).Norm(), 0.0, 1e-15);
    EXPECT_NEAR((derivative - QelMathVector(0.2, 0, 0)).Norm(), 0.0, 1e-15);
    // At 0 the turning vector is (1, 0, 0), to which the laws add (0.1, 0, -0.5).
    comb.Eval(0.0, vector);
    EXPECT_NEAR((vector - QelMathVector(1.1, 0, -0.5)).Norm(), 0.0, 1e-15);
    EXPECT_TRUE(IsValidGeometricObject(x));
  }
  // The law lived as long as the comb held it, so it is gone once the inner scope ends.
  EXPECT_FALSE(IsValidGeometricObject(x));
}

TEST_F(GeneralCombTest, EvaluatesThroughItsFinalRepresentation) {
  const QelMathPoint poles[] = {{0, 0, 2}, {2, 1, 2}};
  QelCurve* curve = factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(1, std::vector<double>{0, 4}, 1), false, poles);
  auto chain = QelChainRef::Adopt(QelInternalCreateCompositeCurve(curve));
  QelRawCollint table;
  table.Append(1);
  QelRawColldouble offsets;
  // The offset takes comb parameter 1 to curve parameter 1 + 1 = 2, halfway along the segment over
  // [0, 4].
  offsets.Append(1.0);
  TurningComb comb(&model);
  comb.SetFinalRepresentation(
      new QelFrFSmoothedComb(chain.Get(), nullptr, table, offsets, QelMathAttrScaleOption(0, 1)),
      0);
  comb.SetEvalOnFinalRepresentation(1);
  // Evaluating a copy shows that both the final representation and the flag are carried over;
  // otherwise the result would be (cos 0.2, sin 0.2, 0).
  const TurningComb copy(comb);
  QelMathVector vector;
  copy.Eval(1.0, vector);  // the point at parameter 2: (1, 0.5, 2)
  EXPECT_NEAR((vector - QelMathVector(1, 0.5, 2).Normalized()).Norm(), 0.0, 1e-12);
}

}  // namespace
}  // namespace galvorn
