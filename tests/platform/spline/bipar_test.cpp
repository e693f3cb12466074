/*
 * Checks a NURBS surface, with U from 2 to 7 and V from -1 to 3, mostly against itself. Partials
 * are held against differences of lower partials, changed surfaces against the untouched one at
 * matching parameters, and grid evaluation against evaluation point by point. Conversion to rows
 * of poles and back must give exactly the same poles. Each test builds its own surfaces, so none
 * depends on another.
 */
#include "galvorn/platform/spline/bipar.h"

#include <cstring>
#include <vector>

#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/bipar_grid.h"

#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

using Bipar = QelMathNurbsBipar;

QelBiparDerivatives DerivativesAt(const Bipar& bipar, double u, double v) {
  QelBiparDerivatives derivatives;
  bipar.Eval(u, v, 3, derivatives);
  return derivatives;
}

// Each partial is checked against the central difference of one an order lower, so the third ones
// rest on second ones checked above them. With a step of 1e-5 the error of the difference goes
// with the step's square, 1e-10, and its rounding with about 1e-16 / 1e-5 = 1e-11, far below the
// 1e-7 allowed.
TEST(Bipar, PartialDerivativesMatchDifferences) {
  constexpr double kStep = 1e-5;
  const Bipar bipar = WavyBipar(true);
  const QelBiparDerivatives at = DerivativesAt(bipar, 4.1, 1.3);
  const auto alongU = [&](auto member) {
    return (DerivativesAt(bipar, 4.1 + kStep, 1.3).*member -
            DerivativesAt(bipar, 4.1 - kStep, 1.3).*member) /
           (2 * kStep);
  };
  const auto alongV = [&](auto member) {
    return (DerivativesAt(bipar, 4.1, 1.3 + kStep).*member -
            DerivativesAt(bipar, 4.1, 1.3 - kStep).*member) /
           (2 * kStep);
  };
  using D = QelBiparDerivatives;
  EXPECT_THAT(at.du, IsNear(alongU(&D::point), 1e-7));
  EXPECT_THAT(at.dv, IsNear(alongV(&D::point), 1e-7));
  EXPECT_THAT(at.duu, IsNear(alongU(&D::du), 1e-7));
  EXPECT_THAT(at.duv, IsNear(alongV(&D::du), 1e-7));
  EXPECT_THAT(at.dvv, IsNear(alongV(&D::dv), 1e-7));
  EXPECT_THAT(at.duuu, IsNear(alongU(&D::duu), 1e-7));
  EXPECT_THAT(at.duuv, IsNear(alongV(&D::duu), 1e-7));
  EXPECT_THAT(at.duvv, IsNear(alongU(&D::dvv), 1e-7));
  EXPECT_THAT(at.dvvv, IsNear(alongV(&D::dvv), 1e-7));
}

TEST(Bipar, ExactChangesKeepTheShape) {
  struct Change {
    std::function<void(Bipar&)> apply;
    double u = 4.1, v = 1.3;  // where the original's (4.1, 1.3) ends up
  };
  // Both ranges hold the compared point (4.1, 1.3). onlyV has no length, so the split must also
  // work when it starts and ends at one parameter.
  const double rangeU[] = {3, 5}, rangeV[] = {0.2, 2}, onlyV[] = {1.3, 1.3};
  // An entry without u and v must leave the parameters as they are. The others say where the point
  // goes: inverting gives 2 + 7 - 4.1 = 4.9 and -1 + 3 - 1.3 = 0.7, factor 2 with offset 1 gives
  // 9.2, and limits 0 to 4 shift 1.3 to 2.3.
  const Change changes[] = {
      {[](Bipar& b) { b.IncreaseDegreeU(1), b.SetDegreeV(4); }},
      {[](Bipar& b) {
        b.KnotInsertionU(4.0, 2), b.KnotInsertionV(1.0, 1), b.KnotRemovalV(1.0, 1);
      }},
      {[&](Bipar& b) { b.ActiveSplit(rangeU, rangeV); }},
      {[&](Bipar& b) { b.ActiveSplit(rangeU, onlyV); }},
      {[](Bipar& b) {
        b = b.CopyPieces(std::vector{0.0, 2.0}, kAlongV)[1];
      }},
      {[](Bipar& b) { b.InvertU(), b.InvertV(); }, 4.9, 0.7},
      {[](Bipar& b) { b.ChangeParametricSpaceU(2, 1), b.ChangeParametricSpaceLimitsV(0, 4); }, 9.2,
       2.3},
      {[](Bipar& b) { b.ExchangeUV(); }, 1.3, 4.1},
      {[](Bipar& b) {
         // The new knots run from 0 to 1 instead of -1 to 3, which takes 1.3 to (1.3 + 1) / 4 =
         // 0.575.
         b.ChangeKnotVector(Knots(3, {0, 0.3, 0.5, 1}, {4, 2, 1, 4}), kAlongV);
       },
       4.1, 0.575},
  };
  const Bipar original = WavyBipar(true);
  for (const Change& change : changes) {
    Bipar changed = original;
    change.apply(changed);
    EXPECT_THAT(changed.EvalPoint(change.u, change.v), IsNear(original.EvalPoint(4.1, 1.3), 1e-12))
        << &change - changes;
  }
}

TEST(Bipar, RowsAndBackIsTheIdentity) {
  Bipar original = WavyBipar(true);
  original.SetLimitsU(3, 4);
  original.SetLimitsV(0, 1);
  for (const int direction : {kAlongU, kAlongV}) {
    const QelMathNurbsMultiForm rows(nullptr, original, direction);
    EXPECT_EQ(rows.GetOneControlPoint(2, 3), direction == kAlongU
                                                 ? original.GetOneControlPoint(2, 3)
                                                 : original.GetOneControlPoint(3, 2));
    Bipar restored = original;
    restored.SetGlobal(rows, direction);
    EXPECT_TRUE(restored.IsLimitedU() && restored.IsLimitedV());
    EXPECT_EQ(LargestPoleGap(restored.CopyRows(kAlongU), original.CopyRows(kAlongU)), 0.0);

    // 3 - direction is the other direction, as the two constants add up to 3. Rows bring limits
    // for their own direction only, so the stacked surface is limited in U just when the rows run
    // along U.
    const Bipar stacked(nullptr, rows, *original.GetKnotVector(3 - direction), direction);
    EXPECT_EQ(stacked.IsLimitedU(), direction == kAlongU);
    EXPECT_EQ(LargestPoleGap(stacked.CopyRows(kAlongV), original.CopyRows(kAlongV)), 0.0);
    EXPECT_THROW(restored.SetGlobal(rows, 3 - direction), QelMathInputError);
  }

  // The count is changed by the call: 5 steps are asked for and 2 come back, so a caller has to
  // read it afterwards.
  int count = 5;
  original.DecreaseDegreeU(count);
  EXPECT_EQ(count, 2);
}

TEST(Bipar, ChangesInEitherDirectionKeepTheShapeEverywhere) {
  using Map = std::function<double(double)>;
  const Map same = std::identity();
  struct Change {
    const char* name;
    std::function<void(Bipar&)> apply;
    // These maps lead from the changed surface back to the original. Limits -1 to 0 take u = -1 to
    // 2 and u = 0 to 7; factor 0.5 with offset -3 moves v = 1 to -2.5, and 2 * (-2.5 + 3) is 1
    // again.
    Map toOriginalU, toOriginalV;
  };
  const Change changes[] = {
      {"raise V", [](Bipar& b) { b.IncreaseDegreeV(2); }, same, same},
      {"raise and lower V",
       [](Bipar& b) {
         int count = 1;
         b.IncreaseDegreeV(1), b.DecreaseDegreeV(count);
       },
       same, same},
      {"insert and remove U", [](Bipar& b) { b.KnotInsertionU(4.4, 1), b.KnotRemovalU(4.4, 1); },
       same, same},
      {"factor and offset V", [](Bipar& b) { b.ChangeParametricSpaceV(0.5, -3); }, same,
       [](double v) { return 2 * (v + 3); }},
      {"limits U", [](Bipar& b) { b.ChangeParametricSpaceLimitsU(-1, 0); },
       [](double u) { return 7 + 5 * u; }, same},
      {"invert V", [](Bipar& b) { b.InvertV(); }, same, [](double v) { return 2 - v; }},
  };
  for (const bool rational : {false, true}) {
    const Bipar original = WavyBipar(rational);
    for (const Change& change : changes) {
      Bipar changed = original;
      change.apply(changed);
      EXPECT_LT(LargestGridGap(changed, original, change.toOriginalU, change.toOriginalV), 1e-12)
          << change.name << (rational ? ", rational" : "");
    }
  }
}

// Ranks of poles start at 1 but the point sets and the grid count from 0: GetPoint(6) is pole 7,
// and grid point (6, 1) is pole (7, 2).
TEST(Bipar, RowsAndColumnsReadThePolesOfOneRank) {
  const Bipar bipar = WavyBipar(false);
  QelMathSetOfPoints alongU, alongV;
  bipar.GetRowsU(2, alongU);
  bipar.GetColumnV(3, alongV);
  ASSERT_EQ(alongU.GetNumberOfElements(), bipar.GetNumberOfCPsU());
  ASSERT_EQ(alongV.GetNumberOfElements(), bipar.GetNumberOfCPsV());
  EXPECT_EQ(alongU.GetPoint(6), bipar.GetOneControlPoint(7, 2));
  EXPECT_EQ(alongV.GetPoint(1), bipar.GetOneControlPoint(3, 2));
  QelMathGridOfPoints grid;
  bipar.GetGridOfPoints(grid);
  EXPECT_EQ(grid.GetPoint(6, 1), bipar.GetOneControlPoint(7, 2));
}

// The grid evaluation shares the sums of each row of poles between the points of a grid: every
// point and partial must still be the bits of the evaluation at that point, also on a periodic
// direction, a rational patch, at knots, at the ends and between parameters given out of order.
TEST(Bipar, GridEvaluationGivesTheBitsOfEachPoint) {
  // The six forms are stacked along V, so the knots there must ask for six poles: 3 + 1 + 2 + 3 =
  // 9 knots, less degree 2, less 1.
  const Bipar periodic(nullptr, WavyForms(PeriodicCubicKnots(), 6, true),
                       Knots(2, {-1, 0.2, 0.9, 3}, {3, 1, 2, 3}), kAlongU);
  const Bipar bipars[] = {WavyBipar(false), WavyBipar(true), periodic};
  const std::vector<double> us = {2, 2.4, 3.1, 3.5, 6.999, 5.9, 7, 2.0000001};
  const std::vector<double> vs = {-1, 3, 0.2, 1.7, -0.3, 0.9};
  const auto same = [](const QelBiparDerivatives& a, const QelBiparDerivatives& b) {
    // Comparing bytes tells 0.0 from -0.0. It also covers the members above the order asked for,
    // so both evaluations must leave those alike.
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  for (const Bipar& bipar : bipars) {
    for (int order = 0; order <= 3; ++order) {
      const std::vector<QelBiparDerivatives> grid = QelEvalBiparGrid(bipar, us, vs, order);
      ASSERT_EQ(grid.size(), us.size() * vs.size());
      for (std::size_t a = 0; a < us.size(); ++a) {
        for (std::size_t b = 0; b < vs.size(); ++b) {
          QelBiparDerivatives one;
          bipar.Eval(us[a], vs[b], order, one);
          // V runs fastest: indices 2 and 4 are found at 2 * 6 + 4 = 16.
          EXPECT_TRUE(same(grid[a * vs.size() + b], one))
              << &bipar - bipars << " order " << order << " at " << us[a] << ", " << vs[b];
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn::test
