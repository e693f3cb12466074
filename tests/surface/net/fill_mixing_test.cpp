/*
 * Checks how a section between two profiles is mixed from its neighbours. ComputeMixingAbscissa
 * turns a parameter into w by the mapping law, ComputeMixingValue shapes w by the weight of the
 * interval, and BlendSections moves the points by such a ratio. The tests set the interval's
 * bounds, chords and length by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/curve_length.h"

#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/surface/net/net_fill.h"
#include "support/geometry_fixture.h"
#include "surface/net/fill/fill_data.h"

namespace galvorn {
namespace {

class FillMixingTest : public GeometryTest {
 protected:
  // The laws and the interval from 10 to 30 serve the first two tests as they stand; the arc
  // length test replaces the interval's bounds.
  void SetUp() override {
    data.factory = factory;
    data.linearLaw = factory->CreateLinearLaw(0, 0, 1, 1);
    data.sTypeLaw = factory->CreateSTypeLaw(0, 0, 1, 1, 1, 1);
    data.weights = weights;
    data.parameterThreshold = 1e-6;
    data.interval.previousParameter = 10;
    data.interval.nextParameter = 30;
  }

  // Intervals count from 1, so interval 1 takes the first weight. The cast value matches neither
  // the linear nor the S-type weight and yields a mix of 0.
  const QelFrFLoftWeightFunctionDef weights[3] = {QelFrFLoftLinearWeight, QelFrFLoftSTypeWeight,
                                                  static_cast<QelFrFLoftWeightFunctionDef>(3)};
  NetFillData data;
};

TEST_F(FillMixingTest, TheWeightOfEachIntervalShapesTheMix) {
  // Halfway in parameter: w = 0.5, then m = w, (3w² − 2w³)³ and 0.
  EXPECT_DOUBLE_EQ(ComputeMixingAbscissa(data, 20, 0), 0.5);
  EXPECT_DOUBLE_EQ(ComputeMixingValue(data, 1, 20, 0), 0.5);
  EXPECT_NEAR(ComputeMixingValue(data, 2, 20, 0), 0.125, 1e-14);
  EXPECT_DOUBLE_EQ(ComputeMixingValue(data, 3, 20, 0), 0.0);
  // At 25, w = 15 / 20 = 0.75, so the S-shape gives 1.6875 - 0.84375 = 0.84375 before the cube.
  // Unlike halfway, this point is not a symmetric one of the curve.
  EXPECT_NEAR(ComputeMixingValue(data, 2, 25, 0), std::pow(3 * 0.5625 - 2 * 0.421875, 3), 1e-14);
  // Without weights the mix is 0 even for interval 1, which gave 0.5 above.
  data.weights = nullptr;
  EXPECT_EQ(ComputeMixingValue(data, 1, 20, 0), 0.0);
}

TEST_F(FillMixingTest, TheChordAbscissaFollowsTheDistanceBetweenTheEndGuides) {
  data.mappingLaw = 2;
  data.nbGuides = 3;
  // Rank 0: end guides 14 apart; chords 10 and 20 at the sections.
  data.guideEvaluations = {{0, 0, 0}, {5, 5, 0}, {0, 14, 0}, {0, 0, 0}, {1, 1, 1}, {0, 25, 0}};
  data.interval.previousChord = 10;
  data.interval.nextChord = 20;
  // (14 - 10) / (20 - 10) = 0.4, where the parameter would give (12 - 10) / 20 = 0.1. The middle
  // guide's point plays no part. At rank 1 the end guides are 25 apart, which gives 1.5.
  EXPECT_DOUBLE_EQ(ComputeMixingAbscissa(data, 12, 0), 0.4);
  // Outside [d1, d2] w leaves [0, 1] unchanged.
  EXPECT_DOUBLE_EQ(ComputeMixingAbscissa(data, 12, 1), 1.5);
  // Equal chords fall back on the parameter.
  data.interval.nextChord = 10;
  // Equal chords would make the divisor 0.
  EXPECT_DOUBLE_EQ(ComputeMixingAbscissa(data, 12, 0), 0.1);
  data.mappingLaw = 7;
  EXPECT_EQ(ComputeMixingAbscissa(data, 12, 0), 0.0);
}

TEST_F(FillMixingTest, TheArcLengthAbscissaMeasuresAlongTheReferenceGuide) {
  // The guide runs along (t, t², 0) on [0, 2], a quadratic Bezier: length is not linear in t.
  const QelKnotVector knots = QelKnotVector::CreateOneArc(2, 0, 2);
  QelMathSetOfPoints poles(3);
  poles[0] = {0, 0, 0};
  poles[1] = {1, 0, 0};
  poles[2] = {2, 4, 0};
  data.referenceCurve = factory->CreateNurbsCurve(knots, false, poles);
  // The measure is built from the reference curve, so the curve has to exist first.
  data.arcLength = std::make_unique<QelMassProperties1D>(config, data.referenceCurve);
  data.mappingLaw = 1;
  data.interval.previousParameter = 0;
  data.interval.nextParameter = 2;
  // x = t, y = t²: length from 0 to t is ∫ √(1 + 4s²) ds.
  const auto length = [](double t) {
    return 0.5 * t * std::sqrt(1 + 4 * t * t) + 0.25 * std::asinh(2 * t);
  };
  data.interval.length = length(2);
  // The ratio is about 1.479 / 4.647 = 0.318, well away from the 0.5 that the parameter alone
  // would give.
  EXPECT_NEAR(ComputeMixingAbscissa(data, 1, 0), length(1) / length(2), 1e-10);
  EXPECT_NEAR(ComputeMixingAbscissa(data, 2, 0), 1.0, 1e-10);
}

// Each result is previous + 0.25 * (next - previous), so the last coordinate goes from 3 to 3 - 1
// = 2. The count along V sets how many points are blended, and quarters are exact in binary, which
// allows exact comparison.
TEST_F(FillMixingTest, BlendingMovesEachPoleTowardsTheNextSection) {
  data.countV = 2;
  const QelMathPoint previous[] = {{0, 0, 0}, {1, 2, 3}};
  const QelMathPoint next[] = {{4, 0, 0}, {1, 2, -1}};
  QelMathPoint result[2];
  BlendSections(data, previous, next, 0.25, result);
  EXPECT_EQ(result[0], QelMathPoint(1, 0, 0));
  EXPECT_EQ(result[1], QelMathPoint(1, 2, 2));
}

}  // namespace
}  // namespace galvorn
