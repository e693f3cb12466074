/*
 * Checks approximated, reversed and merged curves against their inputs by sampling both. A call to
 * Approx takes a curve, limits and an orientation, and answers through its arguments: the result,
 * its limits and the deviation it claims, beside a status that is 0 on success and 1 on refusal.
 * The claimed deviation is compared with a measured one instead of being taken as given. The last
 * test turns to RemoveKnotAtConfusion, which leaves a null result when it has nothing to merge.
 */
#include "galvorn/curve/cleaning/improvement/cleaning_approximation.h"

#include <algorithm>
#include <vector>

#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

namespace utilities = QelCurvesImprovementUtilities;

constexpr double kTolerance = 0.01;

class CleaningApproximationTest : public GeometryTest {
 protected:
  /// The largest distance between `result` at t and `input` at t, or at the mirrored parameter
  /// when `reversed`, on 400 samples of the input's limits.
  static double Distance(const QelCurve* input, const QelCrvLimits& limits, const QelCurve* result,
                         bool reversed) {
    // The result is evaluated over the input's range, so this only makes sense while both curves
    // share the same limits, as the tests expect of Approx.
    const double low = limits.GetLowValue();
    const double high = limits.GetHighValue();
    double largest = 0;
    for (int k = 0; k <= 400; ++k) {
      const double t = low + (high - low) * k / 400;
      // Mirroring keeps s inside the same range: on [3, 8.5], t = 3 is compared with s = 8.5 and t
      // = 4 with s = 7.5.
      const double s = reversed ? low + high - t : t;
      // Points are paired by parameter, not by nearest foot, so a result with the right shape but
      // a shifted parametrization also counts as distant. The value is therefore at least as large
      // as the gap from each sampled input point to the result.
      largest = std::max(largest, input->EvalPoint(input->CreateParam(t))
                                      .DistanceTo(result->EvalPoint(result->CreateParam(s))));
    }
    return largest;
  }

  /// A cubic with a knot arc of 1e-5 inside, on [2, 9].
  QelNurbsCurve* CubicWithTinyArc() {
    const double knots[] = {2, 4, 4.00001, 6.5, 9};
    const int multiplicities[] = {4, 1, 1, 1, 4};
    // The multiplicities add up to 11, which for degree 3 leaves 11 - 3 - 1 = 7 poles. The end
    // multiplicity of 4 makes the curve start and end on its outer poles.
    const QelKnotVector vector(3, 0, 5, knots, multiplicities);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < vector.GetNumberOfControlPoints(); ++i) {
      poles.push_back({1.0 + 3 * i, 2.0 * (i % 3) - 1, 0.4 * i * i});
    }
    return factory->CreateNurbsCurve(vector, false, poles);
  }
};

TEST_F(CleaningApproximationTest, AReversedCubicComesBackAsAForwardQuinticWithinTolerance) {
  QelCurve* input = MakeTwistedNurbs(factory, 3);
  const QelCrvLimits limits(input->CreateParam(3), input->CreateParam(8.5));
  // Neither request is honoured literally: asking for 3 or for 7 must give degree 5 in both
  // passes.
  for (const int degree : {3, 7}) {
    const ObjectCountCheck count(factory, 1);
    // Set up afresh in each pass, because Approx writes to its arguments: orientation goes in as
    // -1 and comes out as 1, which would turn the second pass into a forward case.
    QelCurve* curve = input;
    int orientation = -1;
    QelCurve* result = nullptr;
    QelCrvLimits resultLimits;
    // A negative start makes an unwritten deviation fail the lower bound below, since a measured
    // distance is never negative.
    double deviation = -1;
    ASSERT_EQ(utilities::Approx(config, factory, curve, limits, orientation, kTolerance, degree,
                                utilities::kCurveIn3D, 0, result, resultLimits, deviation, 1),
              0);
    ASSERT_TRUE(result);
    EXPECT_EQ(curve, input);
    EXPECT_EQ(orientation, 1);
    EXPECT_EQ(result->GetKnotVector()->GetDegree(), 5);
    // Reversal changes the direction but not the range, so parameter t on the result corresponds
    // to 11.5 - t on the input.
    EXPECT_DOUBLE_EQ(resultLimits.GetLowValue(), 3);
    EXPECT_DOUBLE_EQ(resultLimits.GetHighValue(), 8.5);
    // The ends are reproduced, crossed over.
    EXPECT_LT(
        result->EvalPoint(resultLimits.GetLow()).DistanceTo(input->EvalPoint(limits.GetHigh())),
        1e-9);
    const double measured = Distance(input, limits, result, true);
    EXPECT_LE(measured, kTolerance);
    // The claim may fall at most 10 percent short of the sampled distance: with 0.005 measured, at
    // least 0.0045 must be reported.
    EXPECT_GE(deviation, 0.9 * measured);
    EXPECT_LE(deviation, kTolerance);
  }
}

TEST_F(CleaningApproximationTest, RefusesMissingInputAndLeavesTheCurveForward) {
  QelCurve* none = nullptr;
  int orientation = 1;
  QelCurve* result = nullptr;
  QelCrvLimits resultLimits;
  double deviation = 0;
  const QelCrvLimits limits;
  EXPECT_EQ(utilities::Approx(config, factory, none, limits, orientation, kTolerance, 5,
                              utilities::kCurveIn3D, 0, result, resultLimits, deviation, 0),
            1);
  // A valid curve this time, so the null first argument is the only thing left to refuse.
  QelCurve* input = MakeTwistedNurbs(factory, 5);
  QelCurve* curve = input;
  EXPECT_EQ(utilities::Approx(nullptr, factory, curve, input->GetLimits(), orientation, kTolerance,
                              5, utilities::kCurveIn3D, 0, result, resultLimits, deviation, 0),
            1);
  // Both refusals above must leave the result pointer as it was, so a caller never picks up a
  // half-built curve.
  EXPECT_EQ(result, nullptr);
  // ApproxCurve is checked separately, with the factory as the missing argument.
  EXPECT_EQ(utilities::ApproxCurve(config, nullptr, curve, input->GetLimits(), kTolerance, 5, 0,
                                   result, resultLimits, deviation),
            1);
}

TEST_F(CleaningApproximationTest, APCurveReportsItsDeviationInSpace) {
  QelNurbsSurface* sheet = sample_surfaces::Nurbs(*factory);
  // Rational, so that the polynomial result cannot be exact.
  QelPNurbs* input = MakePNurbs(factory, sheet, sheet->GetLimits(), true);
  QelCurve* curve = input;
  int orientation = 1;
  QelCurve* result = nullptr;
  QelCrvLimits resultLimits;
  double deviation = -1;
  ASSERT_EQ(utilities::Approx(config, factory, curve, input->GetLimits(), orientation, kTolerance,
                              5, utilities::kCurveOnSurface, 0, result, resultLimits, deviation, 0),
            0);
  // The result stays a curve on a surface; it is not replaced by a plain space curve.
  ASSERT_TRUE(dynamic_cast<QelPNurbs*>(result));
  // EvalPoint gives points in space, so the distance is in the same units as the tolerance and not
  // in surface parameters.
  const double measured = Distance(input, input->GetLimits(), result, false);
  // The lower bound shows that a real approximation took place; an exact copy of the input would
  // measure zero and make the deviation check below meaningless.
  EXPECT_GT(measured, 1e-7);
  EXPECT_LE(measured, 1.1 * kTolerance);
  EXPECT_GE(deviation, 0.9 * measured);
}

TEST_F(CleaningApproximationTest, AReversedHybridCurveKeepsBothComponentsTogether) {
  // A cubic on the patch (4u, 2v, 0), and the same cubic in space.
  QelMathGridOfPoints grid(2, 2);
  // The corners at u, v in {0, 1} with degree 1 both ways give a bilinear patch, here an affine
  // map from (u, v) to space.
  grid.SetPoint({0, 0, 0}, 0, 0);
  grid.SetPoint({0, 2, 0}, 0, 1);
  grid.SetPoint({4, 0, 0}, 1, 0);
  grid.SetPoint({4, 2, 0}, 1, 1);
  QelSurface* patch = factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, grid);
  // Four poles packed as u, v pairs, matching the four that a cubic with no inner knots needs.
  const std::vector<double> uv = {0.1, 0.2, 0.3, 0.7, 0.6, 0.1, 0.9, 0.8};
  std::vector<QelMathPoint> space;
  // An affine map can be applied to the poles directly and still yields the same curve: the pole
  // (0.3, 0.7) becomes (1.2, 1.4, 0).
  for (std::size_t k = 0; k < uv.size(); k += 2) space.push_back({4 * uv[k], 2 * uv[k + 1], 0});
  // Both curves share this knot vector, so they agree at equal parameters and not merely in shape.
  const QelKnotVector knots(3);
  QelPNurbs* pcurve = factory->CreatePNurbs(knots, false, uv.data(), nullptr, patch);
  QelCurve* spaceCurve = factory->CreateNurbsCurve(knots, false, space);
  QelMergedCurve* hybrid = nullptr;
  ASSERT_EQ(utilities::BuildMergedCurve(config, factory, spaceCurve, nullptr, pcurve, nullptr, 0, 1,
                                        0, 1e-6, hybrid, QelMathInfinite),
            0);
  ASSERT_TRUE(hybrid);
  QelCurve* curve = hybrid;
  int orientation = -1;
  QelCurve* result = nullptr;
  QelCrvLimits resultLimits;
  double deviation = -1;
  const QelCrvLimits limits = hybrid->GetLimits();
  ASSERT_EQ(utilities::Approx(config, factory, curve, limits, orientation, kTolerance, 5,
                              utilities::kHybridCurve, 0, result, resultLimits, deviation, 0),
            0);
  auto* merged = dynamic_cast<QelMergedCurve*>(result);
  ASSERT_TRUE(merged);
  EXPECT_EQ(orientation, 1);
  QelPCurve* resultPCurve = nullptr;
  // Being a merged curve is not enough: the component on the surface must still be there after the
  // reversal.
  ASSERT_EQ(utilities::ExtractPCurveFromMergedCurve(merged, resultPCurve), 0);
  ASSERT_TRUE(resultPCurve);
  // Start against end: the result runs the other way.
  EXPECT_LT(
      merged->EvalPoint(resultLimits.GetLow()).DistanceTo(hybrid->EvalPoint(limits.GetHigh())),
      kTolerance);
  EXPECT_LE(deviation, kTolerance);
}

TEST_F(CleaningApproximationTest, ConfusedKnotsAreMergedAndTheEndsStay) {
  QelNurbsCurve* input = CubicWithTinyArc();
  QelCurve* result = nullptr;
  // The arc of 1e-5 is below 1e-3 while the others are 2 or longer, so only 4 and 4.00001 merge
  // and the knots become 2, 4, 6.5, 9.
  utilities::RemoveKnotAtConfusion(config, factory, input, result, 1e-3);
  ASSERT_TRUE(result);
  const QelKnotVector* knots = result->GetKnotVector();
  ASSERT_EQ(knots->GetNumberOfKnots(), 4);
  EXPECT_EQ(knots->GetFirstKnot(), 2);
  EXPECT_EQ(knots->GetLastKnot(), 9);
  // Knots are numbered from 1 here, and the merged pair keeps its first value exactly, not an
  // average.
  EXPECT_EQ(knots->GetKnotValue(2), 4);

  // A curve whose knots are all one point keeps both ends.
  QelCurve* tiny = nullptr;
  // The tolerance exceeds the whole range of 7, so every inner knot goes, yet 2 and 9 must not
  // collapse into each other.
  utilities::RemoveKnotAtConfusion(config, factory, input, tiny, 1e3);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->GetKnotVector()->GetNumberOfKnots(), 2);
  EXPECT_EQ(tiny->GetKnotVector()->GetLastKnot(), 9);

  // Nothing to merge, a Bezier curve, another kind.
  QelCurve* untouched = nullptr;
  // Now the tolerance is smaller than the shortest arc, 1e-5.
  utilities::RemoveKnotAtConfusion(config, factory, input, untouched, 1e-9);
  EXPECT_EQ(untouched, nullptr);
  const QelKnotVector bezier(3);
  const std::vector<QelMathPoint> poles = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 1}};
  // Without inner knots there is nothing to remove, however large the tolerance.
  utilities::RemoveKnotAtConfusion(config, factory, factory->CreateNurbsCurve(bezier, false, poles),
                                   untouched, 1e3);
  EXPECT_EQ(untouched, nullptr);
  // Starts out non-null so that the null expected below must have been written by the call.
  QelCurve* line = input;
  utilities::RemoveKnotAtConfusion(
      config, factory, factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 0, 0)), line,
      1e-3);
  EXPECT_EQ(line, nullptr);
}

}  // namespace
}  // namespace galvorn
