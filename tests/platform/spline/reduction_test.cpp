/*
 * Multiplies matrices by spline poles and compares the results with evaluated curves and surfaces.
 * The basis matrix times a surface's poles must give its points, the reduction matrix of a creased
 * cubic times its unknowns must give a curve that is C2 at the creases, and the reduction of a
 * surface must act as that of a curve on each row, followed by a combination of the rows. The
 * reduction tests share kCreased and kCreaseRanks.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

TEST(TensorBasis, TimesThePolesGivesThePoints) {
  // 4 x 7 poles: a quadratic in U, a cubic with a double knot in V.
  const QelKnotVector knotsU = Knots(2, {2, 3.1, 7}, {3, 1, 3});
  // The multiplicities add up to 11, and less the order 4 this leaves 7 poles, so the matrix has 4
  // * 7 = 28 columns.
  const QelKnotVector knotsV = Knots(3, {-1, 0.2, 1.5, 3}, {4, 1, 2, 4});
  const QelMathNurbsBipar bipar(nullptr, WavyForms(knotsU, 7, false), knotsV, kAlongU);
  // The last pair lies outside both knot ranges, above 7 in U and below -1 in V, where the matrix
  // and EvalPoint must still agree.
  const double u[] = {6.5, 2.0, 3.1, 4.4, 7.0, 7.3};
  const double v[] = {0.2, 3.0, -1.0, 2.6, 1.5, -1.2};
  QelMathMxNFullMatrix matrix(1, 1);
  BasisValuesForAllArcs(knotsU, knotsV, 6, u, v, &matrix);
  ASSERT_EQ(matrix.GetNumberOfRows(), 6);
  ASSERT_EQ(matrix.GetNumberOfColumns(), 28);
  for (int k = 0; k < 6; ++k) {
    QelMathVector point;
    for (int iU = 0; iU < 4; ++iU) {
      for (int iV = 0; iV < 7; ++iV) {
        // Columns run through U first: the pole (3, 2), counted from 0, is column 3 + 4 * 2 = 11.
        // The bipar counts its poles from 1.
        point += QelMathVector(bipar.GetOneControlPoint(iU + 1, iV + 1)) *
                 matrix.GetCoef(k, iU + 4 * iV);
      }
    }
    EXPECT_THAT(QelMathPoint(point), IsNear(bipar.EvalPoint(u[k], v[k]), 1e-12));
  }
}

/// A cubic on [0, 6] whose knots 1 and 3 are C0.
const QelKnotVector kCreased = Knots(3, {0, 1, 2.5, 3, 4.2, 6}, {4, 3, 1, 3, 1, 4});
// Ranks count the distinct knots from 0, so here they happen to equal the knot values.
const int kCreaseRanks[] = {1, 3};

// Each pole is the sum of the unknowns weighted by its row, so the matrix needs 12 rows, one for
// each pole of kCreased, and an unknown for each column.
QelMathNurbsMultiForm Reduced(const QelMathMxNFullMatrix& reduction,
                              const std::vector<QelMathPoint>& unknowns) {
  std::vector<QelMathPoint> poles(reduction.GetNumberOfRows());
  for (int i = 0; i < reduction.GetNumberOfRows(); ++i) {
    QelMathVector pole;
    for (int j = 0; j < reduction.GetNumberOfColumns(); ++j)
      pole += QelMathVector(unknowns[j]) * reduction.GetCoef(i, j);
    poles[i] = QelMathPoint(pole);
  }
  return {nullptr, poles.data(), 0, kCreased, 3, 1};
}

TEST(ReductionMatrix, MakesTheCreasedKnotsC2) {
  const std::unique_ptr<QelMathMxNFullMatrix> reduction(
      ReductionMatrixForCrv(kCreased, 2, 2, kCreaseRanks));
  // The multiplicities add up to 16, which gives 12 poles. C2 at a C0 knot takes two of them away,
  // so two creases leave 8 unknowns.
  ASSERT_EQ(reduction->GetNumberOfRows(), 12);
  ASSERT_EQ(reduction->GetNumberOfColumns(), 8);
  std::vector<QelMathPoint> unknowns;
  for (int j = 0; j < 8; ++j) unknowns.emplace_back(std::sin(3.1 * j), 2 * std::cos(1.7 * j), j);
  const QelMathNurbsMultiForm curve = Reduced(*reduction, unknowns);
  for (const int arc : {1, 3}) {  // the arcs that end at 1 and at 3
    double before[9], after[9];
    // The parameter counts from the start of the arc: 1 for arc 1 and 3 - 2.5 = 0.5 for arc 3
    // reach its end, and 0 on the next arc is the same knot.
    curve.EvalDerivatives(
        arc,
        curve.GetKnotVector()->GetKnotValue(arc + 1) - curve.GetKnotVector()->GetKnotValue(arc), 2,
        before);
    curve.EvalDerivatives(arc + 1, 0.0, 2, after);
    for (int c = 0; c < 9; ++c) EXPECT_NEAR(before[c], after[c], 1e-9) << arc << " " << c;
  }

  // A spline that is C2 already comes back from the poles that the reduction keeps.
  QelMathNurbsMultiForm smooth =
      WavyForms(Knots(3, {0, 1, 2.5, 3, 4.2, 6}, {4, 1, 1, 1, 1, 4}), 1, false);
  // Raising both knots to multiplicity 3 keeps the curve and turns its 8 poles into 12, laid out
  // as those of kCreased.
  smooth.KnotInsertion(1, 3);
  smooth.KnotInsertion(3, 3);
  std::vector<QelMathPoint> kept;
  // Poles 3 and 7 lie on the creases. The two after each, 4, 5, 8 and 9, follow from the poles
  // before them by C1 and C2, so they are no unknowns.
  for (const int pole : {0, 1, 2, 3, 6, 7, 10, 11}) kept.push_back(smooth.GetControlPoints()[pole]);
  EXPECT_LT(LargestPoleGap(Reduced(*reduction, kept), smooth), 1e-12);

  // Rank 2 is the simple knot 2.5, where the cubic is C2 already. The second call asks for
  // continuity 3, which is refused too.
  const int notC0[] = {2};
  EXPECT_THROW(ReductionMatrixForCrv(kCreased, 2, 1, notC0), QelMathInputError);
  EXPECT_THROW(ReductionMatrixForCrv(kCreased, 3, 2, kCreaseRanks), QelMathInputError);
}

TEST(ReductionMatrix, OfASurfaceIsTheProductOfTheTwoReductions) {
  const std::unique_ptr<QelMathMxNFullMatrix> curve(
      ReductionMatrixForCrv(kCreased, 1, 1, kCreaseRanks));
  const double t = 1.7;  // the rows of a C1 block across a C0 row with this span ratio
  const double transferValues[] = {1, 0, -t, 0, 1, 1 + t};  // column after column
  const QelMathMxNFullMatrix transfer(3, 2, transferValues);
  const std::unique_ptr<QelMathMxNFullMatrix> surface(ReductionMatrixForSur(*curve, transfer));
  // C1 at the first rank alone leaves 12 - 1 = 11 unknowns in a row, so 3 rows of poles from 2
  // free rows make 36 by 22.
  ASSERT_EQ(surface->GetNumberOfRows(), 36);
  ASSERT_EQ(surface->GetNumberOfColumns(), 22);
  // Unknown j * 11 + r is unknown r of free row j: each row is its reduction, then rows combine.
  std::vector<double> unknowns(22);
  for (int i = 0; i < 22; ++i) unknowns[i] = std::sin(0.7 * i + 0.3);
  std::vector<double> poles(36);
  surface->Multiply(unknowns.data(), poles.data());
  std::vector<double> rows[2] = {std::vector<double>(12), std::vector<double>(12)};
  curve->Multiply(unknowns.data(), rows[0].data());
  curve->Multiply(unknowns.data() + 11, rows[1].data());
  for (int c = 0; c < 12; ++c) {
    EXPECT_NEAR(poles[c], rows[0][c], 1e-14);
    EXPECT_NEAR(poles[12 + c], rows[1][c], 1e-14);
    // This is the second row plus t times the step from the first to the second: the third row
    // goes on in the same direction, as C1 across the middle row asks.
    EXPECT_NEAR(poles[24 + c], -t * rows[0][c] + (1 + t) * rows[1][c], 1e-13);
  }
}

}  // namespace
}  // namespace galvorn::test
