/*
 * Builds small spline patches from a formula, takes them apart into four border strips and checks
 * that the Coons construction puts them together again, so the source patch itself is the expected
 * result. The comb strip tests instead read a patch through one of its sides and check the index
 * mapping, the reversal along the side and the strip mirrored across it. The pole accessors count
 * from 1, while the loops that generate the poles count from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "border_strips.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "galvorn/surface/fill/coons_patch.h"

namespace galvorn {
namespace {

// The pole count follows from the arguments: the sum of the multiplicities less degree + 1, so a
// cubic with {4, 4} has 4 poles and one with {4, 1, 2, 1, 1, 4} has 9.
QelKnotVector Knots(int degree, std::vector<double> values, std::vector<int> multiplicities) {
  std::unique_ptr<QelError> error;
  QelKnotVector knots(nullptr, error, degree, 0, static_cast<int>(values.size()), values.data(),
                      multiplicities.data());
  // Not fatal, since ASSERT_EQ cannot be used in a function that returns a value.
  EXPECT_EQ(error, nullptr);
  return knots;
}

// A wavy patch: pole (i, j) above (i, j) of the grid.
QelFrFNurbsBipar Patch(const QelKnotVector& knotsU, const QelKnotVector& knotsV) {
  const int nU = knotsU.GetNumberOfControlPoints();
  const int nV = knotsV.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) poles.emplace_back(i, j + 0.1 * i * i, std::sin(i + 2.0 * j));
  }
  // The poles run with j fastest: pole (i, j), from 0, stands at i * nV + j.
  return QelFrFNurbsBipar(nullptr, poles.data(), 0, knotsU, knotsV, nU, nV);
}

using Sides = std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>;

// The sides stay owned by the caller and the result is owned here. Callers that pass
// BorderStrips(patch) inline lose the strips at the end of that statement, so the result has to
// stand without them.
std::unique_ptr<QelFrFNurbsBipar> Coons(const Sides& sides) {
  return std::unique_ptr<QelFrFNurbsBipar>(
      ComputeCoonsBipar(nullptr, sides[0].get(), sides[1].get(), sides[2].get(), sides[3].get()));
}

double Distance(const QelMathPoint& a, const QelMathPoint& b) { return (a - b).Norm(); }

TEST(ComputeCoonsBipar, ReproducesASingleBicubic) {
  // With 4 poles each way every pole lies on a border or in the row next to one, so the strips
  // leave nothing of the patch open and all 16 poles can be compared.
  const QelKnotVector cubic = Knots(3, {0.0, 1.0}, {4, 4});
  const QelFrFNurbsBipar patch = Patch(cubic, cubic);
  const std::unique_ptr<QelFrFNurbsBipar> result = Coons(BorderStrips(patch));
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetNumberOfCPsU(), 4);
  ASSERT_EQ(result->GetNumberOfCPsV(), 4);
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      EXPECT_LT(Distance(result->GetOneControlPoint(i, j), patch.GetOneControlPoint(i, j)), 1e-12);
    }
  }
}

// The second rows of a side strip are poles of a cubic across the whole domain, as in a stored
// comb; a patch of one cubic span across and several along has such strips as its own rows.
TEST(ComputeCoonsBipar, KeepsBordersAndSecondRowsOfSeveralSpans) {
  const QelKnotVector several = Knots(3, {0.0, 0.2, 0.3, 0.6, 0.8, 1.0}, {4, 1, 2, 1, 1, 4});
  const QelKnotVector single = Knots(3, {0.0, 1.0}, {4, 4});
  for (bool alongU : {true, false}) {
    const QelFrFNurbsBipar patch = alongU ? Patch(several, single) : Patch(single, several);
    const Sides sides = BorderStrips(patch);
    const std::unique_ptr<QelFrFNurbsBipar> result = Coons(sides);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->IsRational());
    EXPECT_EQ(result->GetDegreeU(), 3);
    EXPECT_EQ(result->GetDegreeV(), 3);
    const int nU = patch.GetNumberOfCPsU(), nV = patch.GetNumberOfCPsV();
    // Fatal, because the loops below index the result by the patch's counts.
    ASSERT_EQ(result->GetNumberOfCPsU(), nU);
    ASSERT_EQ(result->GetNumberOfCPsV(), nV);
    auto same = [&](int i, int j) {
      return Distance(result->GetOneControlPoint(i, j), patch.GetOneControlPoint(i, j)) < 1e-12;
    };
    for (int i = 1; i <= nU; ++i) {
      EXPECT_TRUE(same(i, 1) && same(i, nV)) << i;
    }
    for (int j = 1; j <= nV; ++j) {
      EXPECT_TRUE(same(1, j) && same(nU, j)) << j;
    }
    // Away from the corners the rows next to the borders are the sides' own.
    if (alongU) {
      // With 9 poles along U this compares i = 3 to 7; rows 2 and 8 also belong to the second rows
      // of the end sides.
      for (int i = 3; i <= nU - 2; ++i) EXPECT_TRUE(same(i, 2) && same(i, nV - 1)) << i;
    } else {
      for (int j = 3; j <= nV - 2; ++j) EXPECT_TRUE(same(2, j) && same(nU - 1, j)) << j;
    }
  }
  const QelFrFNurbsBipar patch = Patch(several, single);
  const Sides sides = BorderStrips(patch);
  // One missing side is enough for no patch at all.
  EXPECT_EQ(ComputeCoonsBipar(nullptr, sides[0].get(), nullptr, sides[2].get(), sides[3].get()),
            nullptr);
}

TEST(ComputeCoonsBipar, RaisesLowDegreesToThreeAtLeast) {
  const QelKnotVector quadratic = Knots(2, {0.0, 0.5, 1.0}, {3, 1, 3});
  const QelFrFNurbsBipar patch = Patch(quadratic, quadratic);
  const std::unique_ptr<QelFrFNurbsBipar> result = Coons(BorderStrips(patch));
  ASSERT_NE(result, nullptr);
  EXPECT_GE(result->GetDegreeU(), 3);
  EXPECT_GE(result->GetDegreeV(), 3);
  // The borders are still those of the patch.
  for (int k = 0; k <= 10; ++k) {
    const double t = k / 10.0;
    // Points are compared, not poles, as raising the degree changes the poles but not the curve.
    EXPECT_LT(Distance(result->EvalPoint(t, 0.0), patch.EvalPoint(t, 0.0)), 1e-12);
    EXPECT_LT(Distance(result->EvalPoint(1.0, t), patch.EvalPoint(1.0, t)), 1e-12);
  }
}

TEST(QelFrFCombMF, ReadsPolesAndKnotsFromEachSide) {
  const QelKnotVector knotsU = Knots(3, {0.0, 0.3, 0.6, 1.0}, {4, 2, 1, 4});
  const QelKnotVector knotsV = Knots(1, {0.0, 1.0}, {2, 2});
  const QelFrFNurbsBipar patch = Patch(knotsU, knotsV);
  const int nU = patch.GetNumberOfCPsU(), nV = patch.GetNumberOfCPsV();
  struct Case {
    int side, orientation, a, b, iU, iV;
  };
  // The patch has 7 by 2 poles. Here a runs along the side and b across it, from the border
  // inwards; orientation -1 counts a from the far end, so a = 1 on side 0 is pole nU. Side 7, out
  // of range, reads as side 0 and not as 7 modulo 4, which would give (nU, 2).
  for (const Case& c :
       {Case{0, 1, 1, 1, 1, 1}, Case{0, -1, 1, 2, nU, 2}, Case{1, 1, 2, 1, 1, 2},
        Case{2, 1, 1, 1, 1, nV}, Case{3, -1, 1, 1, nU, nV}, Case{7, 1, 2, 1, 2, 1}}) {
    QelFrFCombMF strip(&patch, c.side);
    strip.SetTransitionSideOrientation(c.orientation);
    // Addresses are compared: the accessor must hand out the strip's own pole, not a copy.
    EXPECT_EQ(strip.GetOneControlPointMF(c.a, c.b), &strip.GetOneControlPoint(c.iU, c.iV))
        << "side " << c.side;
  }
  QelFrFCombMF strip(&patch, 0);
  strip.ReverseTransitionSideOrientation();
  std::unique_ptr<QelKnotVector> reversed(strip.GetLongitudinalKnotVector());
  ASSERT_NE(reversed, nullptr);
  ASSERT_EQ(reversed->GetNumberOfKnots(), 4);
  EXPECT_DOUBLE_EQ(reversed->GetKnotValue(1), 0.0);
  // Reversal takes t to 1 - t: 0.6 becomes 0.4 and the double knot 0.3 becomes 0.7, each keeping
  // its multiplicity.
  EXPECT_NEAR(reversed->GetKnotValue(2), 0.4, 1e-15);
  EXPECT_NEAR(reversed->GetKnotValue(3), 0.7, 1e-15);
  EXPECT_EQ(reversed->GetKnotMultiplicity(2), 1);
  EXPECT_EQ(reversed->GetKnotMultiplicity(3), 2);
  // Reversed along the side, the comb runs the other way.
  std::unique_ptr<QelFrFNurbsMultiForm> comb(strip.GetMultiForm(1));
  ASSERT_EQ(comb->GetNumberOfForms(), 2);
  EXPECT_LT(Distance(comb->GetOneControlPoint(1, 2), patch.GetOneControlPoint(nU, 2)), 1e-15);
}

TEST(QelFrFCombMF, OppositeCombTwiceGivesTheStripBack) {
  const QelKnotVector knotsU = Knots(3, {0.0, 0.3, 0.6, 1.0}, {4, 2, 1, 4});
  const QelKnotVector knotsV = Knots(1, {0.0, 1.0}, {2, 2});
  const QelFrFNurbsBipar patch = Patch(knotsU, knotsV);
  for (int side : {0, 2}) {
    QelFrFCombMF strip(&patch, side);
    std::unique_ptr<QelFrFCombMF> opposite(strip.ComputeOppositeCombMF());
    ASSERT_NE(opposite, nullptr);
    EXPECT_EQ(opposite->GetTransitionSide(), 2 - side);
    // The transition rows are the same, the other row mirrored through them.
    std::unique_ptr<QelFrFNurbsMultiForm> mine(strip.GetMultiForm(1));
    std::unique_ptr<QelFrFNurbsMultiForm> theirs(opposite->GetMultiForm(1));
    for (int a = 1; a <= mine->GetNumberOfCPsByForm(); ++a) {
      const QelMathPoint& r0 = mine->GetOneControlPoint(a, 1);
      EXPECT_LT(Distance(theirs->GetOneControlPoint(a, 1), r0), 1e-12);
      // At the first pole of side 0, r0 is (0, 0, 0) and its neighbour (0, 1, sin 2), so the
      // mirrored pole is (0, -1, -sin 2). Mirroring again restores the neighbour, which is why the
      // second opposite gives the strip back.
      const QelMathPoint mirrored = r0 + (r0 - mine->GetOneControlPoint(a, 2));
      EXPECT_LT(Distance(theirs->GetOneControlPoint(a, 2), mirrored), 1e-12);
    }
    std::unique_ptr<QelFrFCombMF> back(opposite->ComputeOppositeCombMF());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTransitionSide(), side);
    // Being linear across, the patch has just the two rows of the strip, so this covers all its
    // poles.
    for (int i = 1; i <= patch.GetNumberOfCPsU(); ++i) {
      for (int j = 1; j <= patch.GetNumberOfCPsV(); ++j) {
        EXPECT_LT(Distance(back->GetOneControlPoint(i, j), patch.GetOneControlPoint(i, j)), 1e-12);
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
