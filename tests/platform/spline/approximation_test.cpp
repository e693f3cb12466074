/*
 * Tests the operations that move NURBS curves and patches onto other knot vectors or degrees, make
 * knot vectors agree, or remove knots within a tolerance. The operations change a form in place,
 * so a test keeps an untouched copy and compares poles, points, derivatives or densely read gaps
 * with it. The two integers after a target knot vector are the highest derivative orders held at
 * the start and the end, where 0 holds the point alone and -1 holds nothing. A fit takes over the
 * range of its target, so an original on another range must be brought to it before the two are
 * compared.
 */
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/homogenize.h"
#include "galvorn/platform/spline/knot_reduction.h"
#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

using Form = QelMathNurbsMultiForm;

TEST(Approximation, UndoesExactChanges) {
  for (const bool rational : {false, true}) {
    const Form original = WavyForms(UnevenCubicKnots(), 2, rational);
    Form form = original;
    form.IncreaseDegree(2);
    form.KnotInsertion(4.4, 3);
    form.ChangeParametricSpace(0, 1);
    // The changes so far keep the shape, so the fit onto the old knots has an exact answer, the
    // original poles. It also brings the range back from 0 to 1.
    form.ChangeKnotVector(UnevenCubicKnots(), -1, 2);
    EXPECT_LT(LargestPoleGap(form, original), 1e-10);

    form.IncreaseDegree(4);
    form.DecreaseDegree(4, 1, 1);
    EXPECT_LT(LargestPoleGap(form, original), 1e-10);

    form.KnotInsertion(2.1, 3);
    form.KnotInsertion(5.9, 3);
    // Asking for more removals than the knot has is allowed, and 5.0 below is no knot at all.
    // Neither may disturb the form.
    form.NaturalKnotRemoval(2.1, 9);
    form.NaturalKnotRemoval(5.9, 2);
    form.NaturalKnotRemoval(5.0, 1);
    EXPECT_LT(LargestPoleGap(form, original), 1e-10);
  }
}

TEST(Approximation, FitHoldsItsEndsAndLeavesAnOrthogonalResidual) {
  const QelKnotVector target = Knots(4, {-1, 0.5, 4, 9}, {5, 1, 2, 5});
  Form original = WavyForms(UnevenCubicKnots(), 1, false);
  Form fitted = original;
  fitted.ChangeKnotVector(target, 2, 1);
  // The fit now runs over 10 units where the original ran over 5, which halves first derivatives,
  // so they can be compared only after this change.
  original.ChangeParametricSpace(-1, 9);
  for (int order = 0; order <= 2; ++order) {
    EXPECT_THAT(DerivativeAt(fitted, -1, order), IsNear(DerivativeAt(original, -1, order), 1e-11));
    // The end was held to order 1 only, so its second derivative is free to differ.
    if (order < 2) {
      EXPECT_THAT(DerivativeAt(fitted, 9, order), IsNear(DerivativeAt(original, 9, order), 1e-11));
    }
  }

  // The normal equations of the free poles, by the midpoint rule.
  constexpr int kSamples = 20000;
  std::vector<double> parameters;
  // The samples are the middles of 20000 equal cells of [-1, 9], the first at -0.99975.
  for (int i = 0; i < kSamples; ++i) parameters.push_back(-1 + 10 * (i + 0.5) / kSamples);
  // The target has 5 + 1 + 2 + 5 = 13 knots counted with multiplicity, and degree 4 leaves 13 - 5
  // = 8 poles.
  QelMathMxNFullMatrix basis(kSamples, 8);
  BasisValuesForAllArcs(target, parameters.data(), &basis);
  // Orders 0 to 2 fix the first three poles and orders 0 to 1 the last two. That leaves poles 3, 4
  // and 5, counted from 0, and against their basis functions the residual must average to zero.
  for (int pole = 3; pole < 6; ++pole) {
    QelMathVector sum;
    for (int i = 0; i < kSamples; ++i) {
      sum += (fitted.EvalPoint(parameters[i]) - original.EvalPoint(parameters[i])) *
             basis.GetCoef(i, pole);
    }
    EXPECT_LT(sum.Norm() / kSamples, 1e-10);
  }
}

TEST(Approximation, MatricesMapOldPolesToTheFreeFit) {
  const QelKnotVector target = Knots(2, {0, 0.3, 1}, {3, 1, 3});
  const Form original = WavyForms(PeriodicCubicKnots(), 1, false);
  QelMathNxNBandSymMatrix* a;
  QelMathMxNFullMatrix* b;
  original.GetChangeKnotVectorMatrices(target, a, b);
  // The matrices come back through raw pointers, so they are owned here to be freed at the end of
  // the test.
  const std::unique_ptr<QelMathNxNBandSymMatrix> gram(a);
  const std::unique_ptr<QelMathMxNFullMatrix> mixed(b);
  Form fitted = original;
  fitted.ChangeKnotVector(target, -1, -1);
  // The free fit solves gram * new poles = mixed * old poles. Each pass checks one row, with 4 new
  // poles (7 knots less 3) and 5 old ones.
  for (int i = 0; i < 4; ++i) {
    QelMathPoint left, right;
    for (int j = 0; j < 4; ++j) left += fitted.GetControlPoints()[j] * gram->GetCoef(i, j);
    for (int j = 0; j < 5; ++j) right += original.GetControlPoints()[j] * mixed->GetCoef(i, j);
    EXPECT_THAT(left, IsNear(right, 1e-13));
  }
}

TEST(Approximation, LoweredQuinticKeepsItsPointsAtTheKnots) {
  const Form original = WavyForms(Knots(5, {2, 2.4, 3.5, 5.9, 7}, {6, 3, 3, 3, 6}), 2, false);
  for (const int degree : {4, 3}) {
    Form lowered = original;
    lowered.SetDegree(degree);
    // A triple knot in degree 5 gives continuity 5 - 3 = 2. Keeping that takes multiplicity 2 in
    // degree 4 and 1 in degree 3.
    EXPECT_EQ(lowered.GetKnotVector()->GetKnotMultiplicity(2), degree - 2);
    for (const double t : {2.0, 2.4, 3.5, 5.9, 7.0}) {
      EXPECT_THAT(lowered.EvalPoint(t, 2), IsNear(original.EvalPoint(t, 2), 1e-11));
    }
    // A loose bound: only the points at the knots are kept, and between them the curve may move.
    EXPECT_LT(LargestGap(lowered, original), 5.0);
  }
}

TEST(Approximation, DropsWeightsThatWouldChangeSignAndLowersImpossibleOrders) {
  Form form = WavyForms(UnevenCubicKnots(), 1, false);
  form.SetOneWeight(1, 1, 100.0);
  const Form original = form;
  // One cubic arc has 4 poles, but orders 3 and 2 ask for 4 + 3 = 7 conditions. The orders must
  // come down, and the point and first derivative at both ends, which take exactly 4, are still
  // expected to hold.
  form.ChangeKnotVector(QelKnotVector::CreateOneArc(3, 2, 7), 3, 2);
  EXPECT_FALSE(form.IsRational());
  for (const double t : {2.0, 7.0}) {
    EXPECT_THAT(DerivativeAt(form, t, 1), IsNear(DerivativeAt(original, t, 1), 1e-11));
  }
}

// The distance of each form's fit from `original`, the largest over the forms.
QelFitErrors DistancesFrom(const Form& original) {
  // The returned function refers to `original`, which must outlive it. It only ever raises an
  // entry of `read`, so a value already there takes part in the maximum. Forms count from 1.
  return [&original](const Form& fit, std::span<const double> ts, std::span<double> read) {
    for (std::size_t i = 0; i < ts.size(); ++i) {
      for (int form = 1; form <= fit.GetNumberOfForms(); ++form) {
        read[i] = std::max(read[i],
                           fit.EvalPoint(ts[i], form).DistanceTo(original.EvalPoint(ts[i], form)));
      }
    }
  };
}

// The largest distance from `original` over [start, end], read densely.
double LargestGapOn(const Form& fit, const Form& original, double start, double end) {
  constexpr int kSteps = 2000;
  double gap = 0.0;
  for (int i = 0; i <= kSteps; ++i) {
    // The interpolation hits both ends exactly, so no sample falls outside the range through
    // rounding.
    const double t = std::lerp(start, end, double(i) / kSteps);
    gap = std::max(gap, fit.EvalPoint(t).DistanceTo(original.EvalPoint(t)));
  }
  return gap;
}

TEST(Approximation, WeightedFitIsTheLeastSquaresUnderEvenWeightsAndHoldsHeavierCellsCloser) {
  const QelKnotVector target = Knots(2, {2, 4, 7}, {3, 1, 3});
  for (const bool rational : {false, true}) {
    const Form original = WavyForms(UnevenCubicKnots(), 2, rational);
    Form even = original;
    even.ChangeKnotVector(target, 0, 0);
    Form weighted = original;
    // A factor common to all cells cancels out of the normal equations, so weights of 3 must give
    // the same poles as the plain fit.
    weighted.ChangeKnotVectorWeighted(target, std::vector<double>(10, 3.0), 0, 0);
    EXPECT_LT(LargestPoleGap(weighted, even), 1e-10) << rational;

    // The cell [5.5, 6] a thousand times heavier.
    std::vector<double> weights(10, 1.0);
    // Ten weights split [2, 7] into cells of 0.5, so index 7 starts at 2 + 7 * 0.5 = 5.5.
    weights[7] = 1e3;
    weighted = original;
    weighted.ChangeKnotVectorWeighted(target, weights, 0, 0);
    EXPECT_LT(LargestGapOn(weighted, original, 5.5, 6.0),
              0.5 * LargestGapOn(even, original, 5.5, 6.0))
        << rational;
    EXPECT_THAT(weighted.EvalPoint(7.0, 2), IsNear(original.EvalPoint(7.0, 2), 1e-11));
  }
  // Each refusal names the cell weights and, but for none, the cell and its weight as it stands.
  Form form = WavyForms(UnevenCubicKnots(), 1, false);
  // The messages count cells from 1, so the weight at index 1 is cell 2. The tiny negative weight
  // must be refused and shown unrounded.
  const struct {
    std::vector<double> weights;
    const char* detail;
  } refused[] = {{{}, "none, where a fit needs a cell"},
                 {{1.0, 0.0}, "cell 2 weighs 0, where a weight is above 0 and finite"},
                 {{-1e-20, 1.0}, "cell 1 weighs -1e-20, where a weight is above 0 and finite"},
                 {{1.0, HUGE_VAL}, "cell 2 weighs inf, where a weight is above 0 and finite"}};
  for (const auto& [weights, detail] : refused) {
    try {
      form.ChangeKnotVectorWeighted(target, weights);
      // Reached only if the call did not throw.
      ADD_FAILURE() << detail;
    } catch (const QelMathInputError& error) {
      ASSERT_EQ(error.GetNbParameters(), 2);
      EXPECT_EQ(std::string(error.GetParameter(1)), "cell weights");
      EXPECT_EQ(std::string(error.GetParameter(2)), detail);
    }
  }
}

// Onto one quadratic arc a wavy cubic is far off: the even least squares misses most at one place
// and the iteration brings its worst down (2.83 -> 2.53 and 3.11 -> 2.60 rational, with one free
// pole), read densely between its samples too, with the ends still held.
TEST(Approximation, FitTowardMinimaxLowersTheLargestErrorOfTheLeastSquares) {
  const QelKnotVector oneArc = QelKnotVector::CreateOneArc(2, 2, 7);
  for (const bool rational : {false, true}) {
    const Form original = WavyForms(UnevenCubicKnots(), 1, rational);
    Form even = original;
    even.ChangeKnotVector(oneArc, 0, 0);
    Form minimax = original;
    const double read =
        QelChangeKnotVectorTowardsMinimax(minimax, oneArc, 0, 0, DistancesFrom(original));
    const double evenGap = LargestGapOn(even, original, 2, 7);
    const double minimaxGap = LargestGapOn(minimax, original, 2, 7);
    // By the figures above the ratios are about 2.53 / 2.83 = 0.89 and 2.60 / 3.11 = 0.84, both
    // under the 0.95 asked for.
    EXPECT_LT(minimaxGap, 0.95 * evenGap) << rational;
    // The returned error comes from the fit's own samples, so it is checked against the dense
    // reading and may differ by 2 percent.
    EXPECT_NEAR(read, minimaxGap, 0.02 * minimaxGap) << rational;
    for (const double t : {2.0, 7.0}) {
      EXPECT_THAT(minimax.EvalPoint(t), IsNear(original.EvalPoint(t), 1e-11));
    }
  }
}

// Only the row of the border is fitted again; the others keep the least squares.
TEST(Approximation, BiparFitTowardMinimaxReadsTheWholePatch) {
  const QelMathNurbsBipar original = WavyBipar(false);
  const QelKnotVector oneArc = QelKnotVector::CreateOneArc(2, 2, 7);
  // Along the border at the low V alone.
  const auto border = [&](const QelMathNurbsBipar& fit, int row, std::span<const double> ts,
                          std::span<double> read) {
    // Only row 1 is passed to the fit, so the callback must not be asked about another.
    EXPECT_EQ(row, 1);
    for (std::size_t i = 0; i < ts.size(); ++i)
      read[i] = fit.EvalPoint(ts[i], -1).DistanceTo(original.EvalPoint(ts[i], -1));
  };
  const auto borderGap = [&](const QelMathNurbsBipar& fit) {
    double gap = 0.0;
    for (int i = 0; i <= 2000; ++i) {
      const double u = std::lerp(2.0, 7.0, i / 2000.0);
      gap = std::max(gap, fit.EvalPoint(u, -1).DistanceTo(original.EvalPoint(u, -1)));
    }
    return gap;
  };
  QelMathNurbsBipar even = original;
  even.ChangeKnotVector(oneArc, kAlongU, 0, 0);
  QelMathNurbsBipar minimax = original;
  const int rows[] = {1};
  const double read = minimax.ChangeKnotVectorTowardsMinimax(oneArc, kAlongU, 0, 0, rows, border);
  EXPECT_EQ(minimax.GetNumberOfCPsU(), 3);
  EXPECT_EQ(minimax.GetNumberOfCPsV(), 4);
  EXPECT_LT(borderGap(minimax), 0.95 * borderGap(even));
  EXPECT_NEAR(read, borderGap(minimax), 0.02 * borderGap(minimax));
  for (int iU = 1; iU <= 3; ++iU) {
    for (int iV = 2; iV <= 4; ++iV) {
      // Compared exactly, without a tolerance, since these rows must hold the very poles of the
      // least squares.
      EXPECT_EQ(minimax.GetOneControlPoint(iU, iV), even.GetOneControlPoint(iU, iV));
    }
  }
}

TEST(Homogenization, MergesCloseKnotsOnlyWhileTheShapeStays) {
  Form reference = WavyForms(UnevenCubicKnots(), 1, false);
  const Form original = WavyForms(Knots(3, {2, 3.5 + 1e-6, 5.93, 7}, {4, 1, 1, 4}), 2, true);
  Form other = original;
  // The reference is itself in the list, so it receives the other form's knots as well.
  Form* const both[] = {&other, &reference};
  QelHomogenizeMultiForms(both, reference, 0.01);
  EXPECT_TRUE(*other.GetKnotVector() == *reference.GetKnotVector());
  // The knot 2.4 came from the reference. With it gone, the knot 1e-6 past 3.5 is seen to have
  // merged into 3.5, while 5.93 stays apart from 5.9.
  other.NaturalKnotRemoval(2.4, 1);
  EXPECT_TRUE(*other.GetKnotVector() == Knots(3, {2, 3.5, 5.9, 5.93, 7}, {4, 2, 1, 1, 4}));
  EXPECT_LT(LargestGap(other, original), 1e-5);
  EXPECT_FALSE(reference.IsRational());
}

TEST(KnotReduction, RemovesInsertedKnotsAndLeavesACorner) {
  for (const bool rational : {false, true}) {
    const Form original = WavyForms(Knots(3, {2, 2.4, 3.5, 5.9, 7}, {4, 1, 3, 2, 4}), 2, rational);
    Form form = original;
    // The 39 places end at 6.953 and miss the knots already there, which makes 5 + 39 = 44
    // distinct knots, with one to three copies at each new place.
    for (int i = 1; i < 40; ++i) form.KnotInsertion(2 + 0.127 * i, 1 + i % 3);
    form.KnotInsertion(5.9, 3);
    // Copied before the first reduction, so that both reductions start from the same knots.
    Form onlyC2 = form;
    EXPECT_LT(QelReduceKnots(form, {1e-9, -1, 2, 2, {}}), 1e-9);
    EXPECT_LT(LargestPoleGap(form, original), 1e-9);

    // With a continuity of 2 as the goal, a knot is reduced only until it reaches it, so single
    // knots remain and the count stays 44. The knot 5.9 cannot get there and keeps the
    // multiplicity it was raised to, so it is listed below continuity 1 too, though the original
    // had that there.
    QelReduceKnots(onlyC2, {1e-9, 2, 0, 0, {}});
    EXPECT_THAT(onlyC2.GetKnotsBelowContinuity(2), testing::ElementsAre(3.5, 5.9));
    EXPECT_THAT(onlyC2.GetKnotsBelowContinuity(1), testing::ElementsAre(3.5, 5.9));
    EXPECT_EQ(onlyC2.GetKnotVector()->GetNumberOfKnots(), 44);
  }
}

TEST(KnotReduction, BoundsTheDeviationOfNoisyData) {
  Form noisy = WavyForms(UnevenCubicKnots(), 2, false);
  // Odd steps insert two knots and even ones one, 100 * 2 + 99 = 299 in all, so each form has more
  // than 300 poles before the reduction.
  for (int i = 1; i < 200; ++i) noisy.KnotInsertion(2 + 0.025 * i + 0.001, 1 + i % 2);
  for (int i = 0; i < 3 * noisy.GetNumberOfCPs(); ++i)
    noisy.GetCoordinates()[i] += 1e-3 * std::sin(i * i);

  Form form = noisy;
  // The braces hold the tolerance, the continuity to reach (-1 for no such goal), the orders held
  // at the start and the end, and the knots to keep. Kept knots count from 0 but GetKnotValue
  // counts from 1, so 77 here is 78 below.
  const double deviation = QelReduceKnots(form, {5e-3, -1, 2, 1, {77}});
  // The returned deviation must bound the true gap from above, not merely estimate it.
  EXPECT_LE(LargestGap(form, noisy), deviation);
  EXPECT_LE(deviation, 5e-3);
  EXPECT_LT(form.GetNumberOfCPsByForm(), 30);
  const QelKnotVector& knots = *form.GetKnotVector();
  EXPECT_EQ(knots.GetKnotMultiplicity(knots.FindKnot(noisy.GetKnotVector()->GetKnotValue(78))),
            noisy.GetKnotVector()->GetKnotMultiplicity(78));
  EXPECT_THAT(DerivativeAt(form, 2, 2, 2), IsNear(DerivativeAt(noisy, 2, 2, 2), 1e-6));
  EXPECT_THAT(DerivativeAt(form, 7, 1, 2), IsNear(DerivativeAt(noisy, 7, 1, 2), 1e-8));

  // With a negative tolerance no inner knot survives, not even the one kept before.
  QelReduceKnots(form, {-1.0, -1, 0, 0, {}});
  EXPECT_EQ(form.GetKnotVector()->GetNumberOfArcs(), 1);
}

TEST(KnotReduction, RescalesPiecesBeforeReachingAContinuity) {
  const Form original = WavyForms(UnevenCubicKnots(), 1, false);
  std::vector<Form> halves = original.CopyPieces(std::vector{4.5});
  // The second half now covers its 2.5 units in 1, so the speed jumps at the join, and no knot can
  // be removed there until the pieces are rescaled.
  halves[1].ChangeParametricSpace(0, 1);
  const Form* const pieces[] = {&halves[0], &halves[1]};
  Form joined(nullptr, pieces, 2, 1e-9);
  joined.OptimiseContinuities(1e-9, 2);
  EXPECT_EQ(joined.GetKnotsBelowContinuity(2).size(), 1u);  // the original's double knot
  // The joined range is 2.5 + 1 = 3.5 long, and equal speed gives each half 1.75. The join then
  // lies at 3.75, which maps to 2 + 1.75 * 5 / 3.5 = 4.5, where the original was cut.
  EXPECT_LT(LargestGap(joined, original, [](double t) { return 2 + (t - 2) * 5 / 3.5; }), 1e-9);
}

}  // namespace
}  // namespace galvorn::test
