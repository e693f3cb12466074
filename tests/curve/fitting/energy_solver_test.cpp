/*
 * Checks the energy solver against answers known in closed form: straight lines, an affine patch,
 * the initial poles, and refusals that must change nothing. The solver works on the multiform or
 * patch it is given and changes its poles in place, so the tests keep an untouched copy or a
 * formula to compare with. In the tests that call Run, the terms are chosen first, ComputeEnergy
 * follows and Run comes last.
 */
#include "galvorn/curve/fitting/energy_solver.h"

#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using EnergySolverTest = GeometryTest;
// One pole is held at each end of a form, which pins the smoothed result to the initial end
// points.
constexpr int kEnds[] = {1, 1};

TEST_F(EnergySolverTest, StraightensEachFormBetweenItsOwnEnds) {
  const QelKnotVector knots = test::UnevenCubicKnots();
  const QelFrFNurbsMultiForm initial = test::WavyForms(knots, 3, false);
  QelFrFNurbsMultiForm forms = initial;
  QelFrFSolveur solver(QelGetDefaultTolerance(), config, forms, kEnds, QelSkillAdvanced);
  solver.UnSetL2Term();
  EXPECT_EQ(solver.CheckDeterminant(), 1);
  // Run raises until ComputeEnergy has been called. The zero gap below shows that neither the
  // refused Run nor ComputeEnergy moves a pole at this skill.
  EXPECT_TRUE(RaisesCode<QelMathInputError>(0x20001, [&] { solver.Run(); }));
  solver.ComputeEnergy(1, 1, 0);
  EXPECT_EQ(test::LargestPoleGap(forms, initial), 0);

  solver.Run();
  for (int form = 1; form <= 3; ++form) {
    const QelMathPoint start = initial.EvalPoint(2, form), end = initial.EvalPoint(7, form);
    for (int pole = 1; pole <= forms.GetNumberOfCPsByForm(); ++pole) {
      // A spline whose poles lie on a line in proportion to these parameters traces that line at
      // uniform speed. The knots run from 2 to 7, so a pole associated with 4.5 has ratio (4.5 -
      // 2) / 5 = 0.5 and must be the midpoint.
      const double ratio = (knots.ParameterAssociatedToVertexRank(pole) - 2) / 5;
      EXPECT_THAT(forms.GetOneControlPoint(pole, form),
                  IsNear(start + ratio * (end - start), 1e-9));
    }
  }
}

TEST_F(EnergySolverTest, AttractionHoldsTheInitialPolesAtAnyScale) {
  for (const double scale : {1.0, 1e-3}) {
    const QelFrFNurbsMultiForm initial = test::WavyForms(test::UnevenCubicKnots(), 2, false);
    QelFrFNurbsMultiForm forms = initial;
    QelFrFSolveur solver(QelGetScaledTolerance(scale), config, forms, kEnds, QelSkillValue(2));
    // At this skill construction alone already displaces the poles, and ComputeEnergy brings them
    // back without a call to Run. This first check keeps the second from passing on poles that
    // never moved.
    EXPECT_GT(test::LargestPoleGap(forms, initial), 1e-6);
    solver.ComputeEnergy(0, 0, 0);
    EXPECT_LT(test::LargestPoleGap(forms, initial), 1e-9);
  }
}

TEST_F(EnergySolverTest, FlattensAPatchOntoItsAffineBorder) {
  const QelKnotVector knotsU = test::Knots(3, {0, 0.7, 2}, {4, 1, 4});
  const QelKnotVector knotsV = test::Knots(3, {1, 1.5, 3, 4, 6}, {4, 1, 1, 1, 4});
  // Poles sampled from an affine function at these parameters reproduce it exactly over the whole
  // patch, so interior poles can be checked as strictly as border ones.
  const auto affine = [&](int iU, int iV) {
    const double u = knotsU.ParameterAssociatedToVertexRank(iU);
    const double v = knotsV.ParameterAssociatedToVertexRank(iV);
    return QelMathPoint(1 + 3 * u + v, 2 * v - u, 4 + u);
  };
  QelFrFNurbsBipar patch(config, test::WavyForms(knotsU, 7, false), knotsV, kAlongU);
  // The patch has 5 poles along u and 7 along v. The second and fourth counts hold 3 + 2 = 5,
  // leaving none free along u, and the constructor itself raises.
  const int noneFree[] = {1, 3, 1, 2};
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    QelFrFSolveur(QelGetDefaultTolerance(), config, patch, noneFree, QelSkillAdvanced);
  }));

  const int fixed[] = {0, 2, 0, 0};
  QelFrFSolveur solver(QelGetDefaultTolerance(), config, patch, fixed, QelSkillAdvanced);
  for (int side = 0; side < 4; ++side) {
    std::vector<QelMathPoint> row;
    // Odd sides run along v with 7 poles, at iU 1 or 5; even sides run along u with 5 poles, at iV
    // 1 or 7.
    for (int i = 1; i <= (side % 2 ? 7 : 5); ++i) {
      row.push_back(side % 2 ? affine(side == 1 ? 1 : 5, i) : affine(i, side == 0 ? 1 : 7));
    }
    solver.SetTargetBoundary(side, {config, row.data(), 0, side % 2 ? knotsV : knotsU, 3, 1});
  }
  solver.UnSetL2Term();
  solver.ComputeEnergy(1, 1, 0);
  solver.Run();
  for (int iU = 1; iU <= 5; ++iU) {
    for (int iV = 1; iV <= 7; ++iV) {
      EXPECT_THAT(patch.GetOneControlPoint(iU, iV), IsNear(affine(iU, iV), 1e-9));
    }
  }
}

TEST_F(EnergySolverTest, ListsTheKnotsThatLackPoints) {
  QelFrFNurbsMultiForm form = test::WavyForms(test::Knots(3, {0, 1, 2, 3}, {4, 1, 1, 4}), 1, false);
  const QelFrFSolveur solver(QelGetDefaultTolerance(), config, form, kEnds, QelSkillAdvanced);
  // The three spans receive 4, 3 and 1 samples, the last one only at its end knot 3.
  const double params[] = {0, 0.2, 0.5, 0.8, 1.2, 1.5, 1.8, 3};
  const double points[24] = {};
  double rhs[18];
  int lacking = 0, singular = 0, vertices[5] = {};
  QelMathNxNBandSymMatrix normal;
  solver.EcartMatrixForLiss(points, params, 8, rhs, &normal, lacking, singular, vertices);
  EXPECT_EQ(lacking, 1);
  EXPECT_THAT(vertices, testing::ElementsAre(1, 3, 0, 0, 0));
}

// Two cubic forms on knots whose first span is 1e-14 long, smoothed by least squares: the second,
// some 60 across, is refused as its factorisations from either end part by more than the
// resolution (as from a span of 1e-12); the first, the same shape a millionth of the size, alone is
// answered (as to a span of 1e-16). A refusal of the second leaves both as given.
TEST_F(EnergySolverTest, ARefusedFormLeavesEveryFormAsGiven) {
  const QelKnotVector knots = test::Knots(3, {0, 1e-14, 2, 3.5, 4.2}, {4, 1, 1, 1, 4});
  const auto forms = [&](const std::vector<double>& sizes) {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
      // Poles interleave by form: with two sizes, pole i of the second form is at index 2 * i + 1.
      for (const double size : sizes) {
        poles.emplace_back(size * 10 * i, size * 3 * std::sin(1.3 * i), size * 0.4 * i);
      }
    }
    return QelFrFNurbsMultiForm(QelMathNurbsMultiForm(nullptr, poles.data(), false, knots, 3,
                                                      static_cast<int>(sizes.size()), nullptr));
  };
  const auto smooth = [&](QelFrFNurbsMultiForm& curves) {
    QelFrFSolveur solver(QelGetDefaultTolerance(), config, curves, kEnds, QelSkillAdvanced);
    solver.SolveByLeastSquares();
    solver.ComputeEnergy(1, 1, 0);
    solver.Run();
  };
  const QelFrFNurbsMultiForm small = forms({1e-6}), large = forms({1});
  QelFrFNurbsMultiForm alone = small;
  smooth(alone);
  // Alone, the small form does move, so a zero gap in the joint run means that its answer was
  // withheld.
  ASSERT_GT(test::LargestPoleGap(alone, small), 0);
  alone = large;
  ASSERT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { smooth(alone); }));

  // The solvable form comes first, so an answer stored before the second is refused would show up
  // as a gap.
  const QelFrFNurbsMultiForm given = forms({1e-6, 1});
  QelFrFNurbsMultiForm both = given;
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { smooth(both); }));
  EXPECT_EQ(test::LargestPoleGap(both, given), 0);
}

}  // namespace
}  // namespace galvorn
