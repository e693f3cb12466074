/*
 * Checks knot vectors, their basis functions and the Gram matrices built on them against results
 * obtained another way. RecursiveBasis computes a basis row straight from the recursion, and
 * ReferenceRow adapts it to periodic vectors; the basis test compares with it directly, and the
 * test of derivatives by knots takes central differences of it. For the Gram matrices,
 * PolesOfPower turns a power of the parameter into poles, so that QuadraticForm must give an
 * integral worked out by hand. Each test builds its own knot vectors, so no order between tests
 * matters.
 */
#include "galvorn/platform/spline/knot_vector.h"

#include <gmock/gmock.h>

#include <limits>

#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

using testing::ElementsAre;

/// The textbook recursion on whole rows: one derivative of all the functions of a degree.
std::vector<double> RecursiveBasis(const std::vector<double>& flat, int degree, int order,
                                   double t) {
  // A flat vector of n knots carries n - degree - 1 functions, and the row starts at zero. An
  // order above the degree returns those zeros, since that derivative of a polynomial vanishes.
  std::vector<double> row(flat.size() - degree - 1);
  if (order > degree) return row;
  if (degree == 0) {
    // Spans are closed on the left and open on the right, so a knot belongs to the span it starts
    // and an empty span holds no t. At the last knot no function is 1 and the whole row stays
    // zero, so comparisons must stay below it.
    for (int i = 0; i < std::ssize(row); ++i) row[i] = flat[i] <= t && t < flat[i + 1] ? 1.0 : 0.0;
    return row;
  }
  // Each derivative taken uses up one degree, so the lower row is asked for order - 1; at order 0
  // the degree alone falls and the row holds values.
  const std::vector<double> lower = RecursiveBasis(flat, degree - 1, std::max(0, order - 1), t);
  for (int i = 0; i < std::ssize(row); ++i) {
    // Repeated knots can make the span zero. The term then counts as zero, and skipping it avoids
    // 0 / 0.
    if (const double span = flat[i + degree] - flat[i]; span > 0) {
      row[i] += (order > 0 ? degree : t - flat[i]) / span * lower[i];
    }
    if (const double span = flat[i + degree + 1] - flat[i + 1]; span > 0) {
      row[i] += (order > 0 ? -degree : flat[i + degree + 1] - t) / span * lower[i + 1];
    }
  }
  return row;
}

// The expected row of a knot vector, with one entry per pole. A clamped vector goes to the
// recursion as it is; a periodic one is first continued past both ends, and the functions that are
// copies of one another are then added up.
std::vector<double> ReferenceRow(const QelKnotVector& knots, int order, double t) {
  const int count = knots.GetNumberOfControlPoints();
  const int degree = knots.GetDegree();
  std::vector<double> flat(knots.GetFlatKnots().begin(), knots.GetFlatKnots().end());
  const double period = knots.GetLastKnot() - knots.GetFirstKnot();
  // Repeats the pattern of one period outwards until both ends have degree + 1 knots. With 5 poles
  // at degree 3 and a simple seam, 6 flat knots grow by three on each side to 12. The front
  // insertion shifts the indices by one, which is why the second line counts from the new size.
  for (int i = knots.GetKnotMultiplicity(1); i <= degree; ++i) {
    flat.insert(flat.begin(), flat[count - 1] - period);
    flat.push_back(flat[flat.size() - count] + period);
  }
  std::vector<double> row(count);
  const std::vector<double> unwrapped = RecursiveBasis(flat, degree, order, t);
  // In that example 12 knots carry 8 functions for 5 poles: functions 5, 6 and 7 are functions 0,
  // 1 and 2 one period later, and the modulo adds them there. Without a seam there are exactly
  // count functions and nothing folds.
  for (int i = 0; i < std::ssize(unwrapped); ++i) row[i % count] += unwrapped[i];
  return row;
}

// Covers degree 0, an inner knot of multiplicity degree + 1 in degree 1 where the basis may jump,
// ends of multiplicity below degree + 1, and degree 21 where rounding has the most room to grow.
std::vector<QelKnotVector> VariedVectors() {
  return {Knots(0, {2, 3, 7}, {1, 1, 1}),
          Knots(1, {2, 2.4, 5, 7}, {2, 1, 2, 2}),
          UnevenCubicKnots(),
          PeriodicCubicKnots(),
          Knots(4, {2, 3.5, 7}, {2, 1, 2}),
          Knots(21, {2, 4.5, 7}, {22, 19, 22})};
}

TEST(KnotVector, BasisFollowsTheRecursiveDefinition) {
  // The parameters are out of order on purpose of coverage: the rows must not depend on sorting.
  // They include the first knot, the last one and 3.5, a knot of some of the vectors.
  const std::vector<double> parameters = {6.3, 2.0, 3.5, 2.1, 4.9, 7.0};
  const int rows = static_cast<int>(parameters.size());
  for (const QelKnotVector& knots : VariedVectors()) {
    SCOPED_TRACE(knots.GetDegree());
    const int count = knots.GetNumberOfControlPoints();
    std::vector<QelMathMxNFullMatrix> m(4, QelMathMxNFullMatrix(rows, count));
    BasisValuesForAllArcs(knots, parameters.data(), &m[0], &m[1], &m[2], &m[3]);
    for (int row = 0; row < rows; ++row) {
      double sum = 0.0;
      for (int j = 0; j < count; ++j) sum += m[0].GetCoef(row, j);
      EXPECT_NEAR(sum, 1.0, 1e-14);
      // The sum of the functions is checked at 7.0 as well, but the reference row is zero at the
      // last knot, so the comparison with it leaves that parameter out.
      for (int order = 0; order < 4 && parameters[row] < 7.0; ++order) {
        const std::vector<double> expected = ReferenceRow(knots, order, parameters[row]);
        for (int j = 0; j < count; ++j) {
          EXPECT_NEAR(m[order].GetCoef(row, j), expected[j], 1e-12 * (1 + std::abs(expected[j])));
        }
      }
    }
  }
}

TEST(KnotVector, PolynomialsAndSupportsAgreeWithTheBasis) {
  for (const QelKnotVector& knots : VariedVectors()) {
    if (knots.GetDegree() > 4) continue;
    const int count = knots.GetDegree() + 1;
    std::vector<double> basis(count);
    for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
      // The 0.3 lies outside [2, 7], so it is local to the arc, and the polynomials must be read
      // at the same local value.
      knots.EvalBasis(arc, 0.3, 0, basis.data());
      for (int j = 0; j < count; ++j) {
        EXPECT_NEAR(knots.GetShiftedPolynomialBasisForOneArc(arc)[j]->Eval(0.3), basis[j], 1e-13);
      }
    }
  }
  int first, last;
  // Pole 4 rests on flat knots 4 to 8. With multiplicities 4, 1, 2, 1, 4 these run from the first
  // distinct knot to the fourth, hence arcs 1 to 3. Pole 8 starts at the fourth knot and has arc 4
  // alone.
  UnevenCubicKnots().ArcsDependingOnOneVertex(4, first, last);
  EXPECT_THAT((std::vector{first, last}), ElementsAre(1, 3));
  UnevenCubicKnots().ArcsDependingOnOneVertex(8, first, last);
  EXPECT_THAT((std::vector{first, last}), ElementsAre(4, 4));
  // The answer runs past the four arcs instead of wrapping: 5 and 6 are arcs 1 and 2 of the next
  // period.
  PeriodicCubicKnots().ArcsDependingOnOneVertex(2, first, last);  // across the seam
  EXPECT_THAT((std::vector{first, last}), ElementsAre(3, 6));
}

TEST(KnotVector, LocatesParametersAndIndices) {
  const QelKnotVector knots = UnevenCubicKnots();
  // A knot belongs to the arc it starts, except the last knot, which stays in the last arc.
  // Outside the domain a clamped vector answers its nearest arc, while a periodic one first
  // reduces: -1 + 5 = 4, in arc 3.
  EXPECT_EQ(knots.SearchArcFromParameter(3.5), 3);
  EXPECT_EQ(knots.SearchArcFromParameter(7.0), 4);
  EXPECT_EQ(knots.SearchArcFromParameter(-9.0), 1);
  EXPECT_EQ(PeriodicCubicKnots().SearchArcFromParameter(-1.0), 3);
  EXPECT_EQ(PeriodicCubicKnots().GetRealArcIndex(-1), 3);

  std::vector<int> distinct;
  for (int i = 0; i < 12; ++i) distinct.push_back(knots.MoveInExtendedKnotVector(i));
  EXPECT_THAT(distinct, ElementsAre(0, 0, 0, 0, 1, 2, 2, 3, 4, 4, 4, 4));
  // The mean of the three inner knots of pole 4, all 0.7, must come out as 0.7 exactly, with no
  // rounding allowed.
  EXPECT_EQ(Knots(3, {0.1, 0.7, 1.3}, {4, 3, 4}).ParameterAssociatedToVertexRank(4), 0.7);
  EXPECT_TRUE(knots.IsContinuousOnDomain(2, 1, 2));
  EXPECT_FALSE(knots.IsContinuousOnDomain(2, 1, 3));

  QelKnotVector raised = knots;
  raised.SetExtrapolationMarks(1, 0, 2);
  raised.SetDegree(5);
  // Two degrees more add two to each multiplicity, 2 + 2 = 4 here, which keeps the continuity at
  // the knot. The change of degree also clears the extrapolation marks, so the vector compares
  // equal once it is back at degree 3.
  EXPECT_EQ(raised.GetKnotMultiplicity(3), 4);
  int low, high, formerDegree;
  raised.GetExtrapolationMarks(low, high, formerDegree);
  EXPECT_EQ(low, 0);
  raised.SetDegree(3);
  EXPECT_TRUE(raised == knots);

  // A periodic vector keeps its seam as an inner knot: 5 poles at degree 3, 3 more per knot at
  // degree 5, and the same vector back at degree 3. Only removing the periodicity clamps.
  QelKnotVector periodic = PeriodicCubicKnots();
  periodic.SetDegree(5);
  EXPECT_TRUE(periodic.IsPeriodic());
  // The poles of a period number the multiplicities with the seam counted once. Two more at each
  // of four distinct knots give 5 + 4 * 2 = 13.
  EXPECT_EQ(periodic.GetNumberOfControlPoints(), 13);
  EXPECT_EQ(periodic.GetKnotMultiplicity(1), 3);
  periodic.SetDegree(3);
  EXPECT_TRUE(periodic == PeriodicCubicKnots());
  EXPECT_EQ(periodic.GetNumberOfControlPoints(), 5);
  // Clamping lifts the seam from multiplicity 1 to 4, which brings 3 more poles.
  periodic.RemovePeriodicity();
  EXPECT_FALSE(periodic.IsPeriodic());
  EXPECT_EQ(periodic.GetNumberOfControlPoints(), 8);
}

TEST(KnotVector, RefusesBadDataAndStaysAsItWas) {
  struct Case {
    std::vector<double> knots;
    std::vector<int> multiplicities;
  };
  // NaN answers false to every ordering comparison, so a check that only looks for a decreasing
  // pair would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{{0, 1, 1}, {3, 1, 3}}, {{0, 2, 1}, {3, 1, 3}}, {{0, nan, 1}, {3, 1, 3}},
                        {{0, 1, 2}, {3, 0, 3}}, {{0, 1, 2}, {3, 4, 3}}, {{0, 1, 2}, {2, 1, 2}}};
  for (const Case& bad : cases) {
    QelKnotVector knots = UnevenCubicKnots();
    EXPECT_THROW(
        knots.SetNonUniformKnotVector(2, 0, 3, bad.knots.data(), bad.multiplicities.data()),
        QelMathInputError);
    EXPECT_TRUE(knots == UnevenCubicKnots());

    // The constructor that takes an error reports through it instead of throwing, and leaves a
    // default vector behind.
    std::unique_ptr<QelError> error;
    const QelKnotVector quiet(nullptr, error, 2, 0, 3, bad.knots.data(), bad.multiplicities.data());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), 0x20008u);
    EXPECT_TRUE(quiet == QelKnotVector());
  }
  EXPECT_THROW(UnevenCubicKnots().GetKnotValue(0), QelMathInputError);
}

// Each arc has one block per inner knot, holding the derivatives by that knot of the functions it
// touches: 4 arcs times 3 inner knots give the 12 sizes. The polynomials of all blocks follow one
// another in the pool.
TEST(KnotVector, DerivativesByKnotsMatchDifferences) {
  const QelKnotVector knots = Knots(5, {100, 100.7, 101.9, 102.3, 103}, {6, 1, 2, 1, 6});
  int blockCount, polynomialCount;
  knots.SizeOfDiffByKnots(nullptr, blockCount, polynomialCount);
  std::vector<QelMathPolynomX> pool(polynomialCount);
  std::vector<int> perArc(4), knot(blockCount), size(blockCount), first(blockCount);
  knots.PolynomialsDiffByKnots(pool.data(), perArc.data(), knot.data(), size.data(), first.data());
  EXPECT_THAT(size, ElementsAre(6, 5, 3, 6, 6, 4, 4, 6, 6, 3, 5, 6));

  const QelMathPolynomX* polynomial = pool.data();
  for (int arc = 0, block = 0; arc < 4; ++arc) {
    // The shortest arc is 0.4 long, so 0.25 past its start stays inside each arc even when a knot
    // moves by the step.
    const double t = knots.GetKnots()[arc] + 0.25;
    for (const int end = block + perArc[arc]; block < end; polynomial += size[block++]) {
      constexpr double kStep = 1e-5;
      QelKnotVector below = knots, above = knots;
      // The blocks number knots from 0 and SetKnotValue from 1. A double knot moves as a whole.
      below.SetKnotValue(knot[block] + 1, knots.GetKnots()[knot[block]] - kStep);
      above.SetKnotValue(knot[block] + 1, knots.GetKnots()[knot[block]] + kStep);
      const std::vector<double> low = ReferenceRow(below, 0, t), high = ReferenceRow(above, 0, t);
      for (int j = 0; j < knots.GetNumberOfControlPoints(); ++j) {
        const bool inBlock = j >= first[block] && j < first[block] + size[block];
        EXPECT_NEAR(inBlock ? polynomial[j - first[block]].Eval(t) : 0.0,
                    (high[j] - low[j]) / (2 * kStep), 1e-6);
      }
    }
  }

  const int freeKnots[] = {1, 0, 1, 0, 1};
  const int mask[] = {0, 0, 0, 1};
  std::vector<QelMathPolynomX> masked(5);
  // The -1 shows which entries are written: arcs left out by the mask keep it. The end knots 0 and
  // 4 are marked free too, yet only inner knot 2 yields a block.
  perArc.assign(4, -1);
  knots.PolynomialsDiffByKnots(masked.data(), perArc.data(), knot.data(), size.data(), first.data(),
                               freeKnots, mask);
  EXPECT_THAT(perArc, ElementsAre(-1, -1, -1, 1));
  EXPECT_EQ(knot[0], 2);
  // The last arc has blocks of 3, 5 and 6, so the block of knot 2 starts 5 + 6 = 11 before the end
  // of the pool.
  EXPECT_EQ(masked[1].Eval(102.5), pool[polynomialCount - 11 + 1].Eval(102.5));
}

/// The poles of t^power: means of products of their knots.
std::vector<double> PolesOfPower(const QelKnotVector& knots, int power) {
  std::vector<double> poles, factors(knots.GetDegree() + 1);
  for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
    // Pole i depends on the degree knots that follow flat knot i. At degree 2, knots 0 and 0.5
    // give 0.25 for power 1. The power must not exceed the degree, or the read leaves the factors.
    QelPowerBlossomFactors(knots.GetDegree(), &knots.GetFlatKnots()[i + 1], factors.data());
    poles.push_back(factors[power]);
  }
  return poles;
}

// With the poles of a function as x, this is the integral of its square, or of its derivative's
// square. It reads all pairs, so a band matrix is also asked for coefficients outside its band.
template <class Matrix>
double QuadraticForm(const Matrix& matrix, const std::vector<double>& x) {
  double sum = 0.0;
  for (int i = 0; i < std::ssize(x); ++i) {
    for (int j = 0; j < std::ssize(x); ++j) sum += x[i] * matrix.GetCoef(i, j) * x[j];
  }
  return sum;
}

TEST(GramMatrices, GiveTheIntegralsOfAPolynomialCurve) {
  // Squares of t^3, 3t^2, 6t and 6 integrated: the first is (3^7 - 1) / 7 = 2186 / 7.
  const double integrals[] = {2186.0 / 7, 9 * 242.0 / 5, 36 * 26.0 / 3, 72};  // t^3 on [1, 3]
  for (const QelKnotVector& knots :
       {Knots(3, {1, 1.6, 2.1, 3}, {4, 1, 2, 4}), Knots(34, {1, 3}, {35, 35})}) {
    const int count = knots.GetNumberOfControlPoints();
    std::vector<QelMathNxNFullSymMatrix> full(4, QelMathNxNFullSymMatrix(count, 9.0));
    std::vector<QelMathNxNBandSymMatrix> band(
        4, QelMathNxNBandSymMatrix(count, knots.GetDegree() + 1));
    L2NormForCrv(knots, &full[0], &full[1], &full[2], &full[3]);
    L2NormForCrv(knots, &band[0], &band[1], &band[2], &band[3]);
    const int orders = knots.GetDegree() == 3 ? 4 : 2;  // higher ones cancel too much at degree 34
    for (int order = 0; order < orders; ++order) {
      EXPECT_NEAR(QuadraticForm(full[order], PolesOfPower(knots, 3)) / integrals[order], 1.0,
                  1e-11);
      EXPECT_NEAR(QuadraticForm(band[order], PolesOfPower(knots, 3)) / integrals[order], 1.0,
                  1e-11);
    }
  }
}

TEST(GramMatrices, GiveTheIntegralsOfAPolynomialPatch) {
  const QelKnotVector knotsU = Knots(3, {1, 1.6, 3}, {4, 2, 4});
  const QelKnotVector knotsV = Knots(2, {0, 0.5, 2}, {3, 1, 3});
  std::vector<double> poles;  // of u^2 v, with U fastest
  for (const double v : PolesOfPower(knotsV, 1)) {
    for (const double u : PolesOfPower(knotsU, 2)) poles.push_back(u * v);
  }
  std::vector<QelMathNxNFullSymMatrix> m(3, QelMathNxNFullSymMatrix(24));
  L2NormForSur(knotsU, knotsV, &m[0], &m[1], &m[2]);
  // Integrals of u^2 and u^4 on [1, 3] and of v^2 on [0, 2]. The first derivatives are 2uv and
  // u^2; the second are 2v, and 2u for the mixed one, which counts twice, while the one by v twice
  // is zero.
  const double u2 = 26.0 / 3, u4 = 242.0 / 5, v2 = 8.0 / 3;
  EXPECT_NEAR(QuadraticForm(m[0], poles), u4 * v2, 1e-9);
  EXPECT_NEAR(QuadraticForm(m[1], poles), 4 * u2 * v2 + 2 * u4, 1e-9);
  EXPECT_NEAR(QuadraticForm(m[2], poles), 4 * 2 * v2 + 2 * 4 * u2 * 2, 1e-9);
}

}  // namespace
}  // namespace galvorn::test
