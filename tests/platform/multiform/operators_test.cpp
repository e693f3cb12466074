/*
 * Exercises operations that rewrite or divide multiforms and bipars: bringing them onto one knot
 * vector, joining and splitting, squaring equations and removing knots. Homogenisation changes its
 * inputs in place, so the tests keep untouched originals to compare with. Splitting and the
 * optimiser return new objects that the caller must free, and the optimiser leaves its input
 * alone.
 */
#include <memory>

#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/optimise_continuity.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

TEST(Homogenization, GivesMultiFormsAndBiparsOneKnotVector) {
  const QelMathNurbsMultiForm originals[] = {
      WavyForms(QelKnotVector::CreateOneArc(1, 0, 1), 1, false),
      WavyForms(PeriodicCubicKnots(), 2, true),
      WavyForms(Knots(5, {10, 11, 13, 14}, {6, 3, 1, 6}), 3, false)};
  QelFrFNurbsMultiForm forms[] = {originals[0], originals[1], originals[2]};
  QelFrFNurbsBipar bipar = WavyBipar(true);
  QelFrFNurbsMultiForm* inputs[] = {&forms[0], &forms[1], &forms[2], nullptr};
  QelFrFNurbsBipar* const bipars[] = {&bipar};

  // The count of 4 takes in the null entry. The constructor itself throws, and the first form must
  // still have its old poles.
  EXPECT_THROW(QelFrFHomogenization(inputs, 4, bipars, 1, &kAlongV, 0), QelMathInputError);
  EXPECT_EQ(LargestPoleGap(forms[0], originals[0]), 0.0);

  QelFrFHomogenization(inputs, 3, bipars, 1, &kAlongV).Compute();
  // Distinct knot values are counted, after a linear map of each input onto the bipar's [-1, 3].
  // The third form's 11 and 13, for example, land on 0 and 2.
  EXPECT_EQ(bipar.GetKnotVectorV()->GetNumberOfKnots(), 7);  // 0.2 is also the periodic form's 3.5
  EXPECT_THAT(bipar.EvalPoint(4.1, 1.3), IsNear(WavyBipar(true).EvalPoint(4.1, 1.3), 1e-12));
  for (int i = 0; i < 3; ++i) {
    const QelKnotVector& knots = *originals[i].GetKnotVector();
    EXPECT_TRUE(*forms[i].GetKnotVector() == *bipar.GetKnotVectorV());
    // Sharing a knot vector doesn't make a polynomial form rational.
    EXPECT_EQ(forms[i].IsRational(), originals[i].IsRational());
    EXPECT_LT(LargestGap(forms[i], originals[i],
                         [&](double t) {
                           // Takes a parameter on [-1, 3] back to the form's first range: t = 0.2
                           // is 0.3 of the way, which is 11.2 on [10, 14].
                           return std::lerp(knots.GetFirstKnot(), knots.GetLastKnot(), (t + 1) / 4);
                         }),
              1e-12);
  }
}

TEST(MultiFormPieces, SplitWhereTheyWereJoined) {
  QelFrFNurbsMultiForm line = WavyForms(QelKnotVector(1), 1, false);
  QelFrFNurbsMultiForm arc = WavyForms(QelKnotVector(2), 1, true);
  // The inner knots have multiplicities 3 and 1 in degree 5, so the form is C2 and C4 there and
  // must not be cut inside.
  QelFrFNurbsMultiForm quintic = WavyForms(Knots(5, {0, 1, 3, 4}, {6, 3, 1, 6}), 1, false);
  QelFrFNurbsMultiForm* inputs[] = {&line, &arc, &quintic};
  const QelFrFNurbsMultiForm joined(nullptr, inputs, 3, -1.0);

  int count = 0;
  const std::unique_ptr<QelFrFNurbsMultiForm*[]> pieces(
      joined.ConvertToContinuousNurbsMultiFormes(2, count));
  ASSERT_EQ(count, 3);
  for (int i = 0; i < count; ++i) {
    const std::unique_ptr<QelFrFNurbsMultiForm> piece(pieces[i]);
    // In the joined form each input takes up one unit, so piece i starts at i, and the quintic's
    // range of 4 shrinks to 1.
    EXPECT_EQ(piece->GetKnotVector()->GetFirstKnot(), i);
    EXPECT_LT(LargestGap(*piece, joined), 1e-12);
  }
}

TEST(BiparPieces, ExplodeAlongVGivesPiecesTheCallerOwns) {
  const QelMathNurbsBipar original = WavyBipar(true);
  const double cuts[] = {0.5, 1.0};
  const std::unique_ptr<QelFrFNurbsBipar*[]> pieces(original.Explode(cuts, 2, kAlongV));
  const double starts[] = {-1, 0.5, 1.0};
  for (int i = 0; i < 3; ++i) {
    // Two cuts give three pieces. Both the array and each bipar in it belong to the caller.
    const std::unique_ptr<QelFrFNurbsBipar> piece(pieces[i]);
    EXPECT_EQ(piece->GetKnotVectorV()->GetFirstKnot(), starts[i]);
    EXPECT_LT(LargestGridGap(*piece, original, std::identity(), std::identity()), 1e-12);
  }
}

TEST(MultiFormPieces, AnArcFromCoefficientsSquaresItsEquations) {
  // Lowest power first, x before y: x = 1 + 2t + 3t^2 is 17 at t = 2, and y = -4 + 5t^2 is 16. An
  // arc in two dimensions has no z, so that pointer comes back null.
  const double coefficients[] = {1, 2, 3, -4, 0, 5};
  const std::unique_ptr<QelFrFNurbsMultiForm> arc(
      QelFrFNurbsMultiForm::CreateFromCoefficients(nullptr, 2, 2, coefficients));
  QelMathPolynomX *x, *y, *z;
  arc->GetSquaredEquations(x, y, z);
  EXPECT_NEAR(std::unique_ptr<QelMathPolynomX>(x)->Eval(2.0), 17 * 17, 1e-11);
  EXPECT_NEAR(std::unique_ptr<QelMathPolynomX>(y)->Eval(2.0), 16 * 16, 1e-11);
  EXPECT_EQ(z, nullptr);
}

TEST(OptimiseContinuity, WorksOnACopy) {
  QelFrFNurbsMultiForm form = WavyForms(UnevenCubicKnots(), 2, false);
  form.KnotInsertion(3.0, 3);
  form.KnotInsertion(4.0, 2);
  const std::unique_ptr<QelOptimiseContinuity> optimiser(
      CreateMultiFormOptimiseContinuity(&form, 1e-9));
  // Distinct knots are counted from 0 here: 2, 2.4, 3, 3.5, 4, so index 4 is the inserted knot at
  // 4.
  const int kept = 4;
  optimiser->SetKnotsToKeep(1, &kept);
  ASSERT_EQ(optimiser->Run(), 0);
  const std::unique_ptr<QelFrFNurbsMultiForm> result(optimiser->GetResult());
  // The knot at 3 goes, as it adds nothing to the shape. The one at 4 stays because it was asked
  // for, and the one at 3.5 because the form is only C1 there.
  EXPECT_TRUE(*result->GetKnotVector() == Knots(3, {2, 2.4, 3.5, 4, 5.9, 7}, {4, 1, 2, 2, 1, 4}));
  // The input still has its 8 poles plus the 3 + 2 from the insertions.
  EXPECT_EQ(form.GetNumberOfCPsByForm(), 13);
  EXPECT_EQ(QelOptimiseContinuity(nullptr, 1.0).Run(), 1);
}

}  // namespace
}  // namespace galvorn::test
