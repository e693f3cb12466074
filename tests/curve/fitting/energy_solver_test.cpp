#include "galvorn/curve/fitting/energy_solver.h"

#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using EnergySolverTest = GeometryTest;
constexpr int kEnds[] = {1, 1};

TEST_F(EnergySolverTest, StraightensEachFormBetweenItsOwnEnds) {
  const QelKnotVector knots = test::UnevenCubicKnots();
  const QelFrFNurbsMultiForm initial = test::WavyForms(knots, 3, false);
  QelFrFNurbsMultiForm forms = initial;
  QelFrFSolveur solver(QelGetDefaultTolerance(), config, forms, kEnds, QelSkillAdvanced);
  solver.UnSetL2Term();
  EXPECT_EQ(solver.CheckDeterminant(), 1);
  EXPECT_TRUE(RaisesCode<QelMathInputError>(0x20001, [&] { solver.Run(); }));
  solver.ComputeEnergy(1, 1, 0);
  EXPECT_EQ(test::LargestPoleGap(forms, initial), 0);

  solver.Run();
  for (int form = 1; form <= 3; ++form) {
    const QelMathPoint start = initial.EvalPoint(2, form), end = initial.EvalPoint(7, form);
    for (int pole = 1; pole <= forms.GetNumberOfCPsByForm(); ++pole) {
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
    EXPECT_GT(test::LargestPoleGap(forms, initial), 1e-6);
    solver.ComputeEnergy(0, 0, 0);
    EXPECT_LT(test::LargestPoleGap(forms, initial), 1e-9);
  }
}

TEST_F(EnergySolverTest, FlattensAPatchOntoItsAffineBorder) {
  const QelKnotVector knotsU = test::Knots(3, {0, 0.7, 2}, {4, 1, 4});
  const QelKnotVector knotsV = test::Knots(3, {1, 1.5, 3, 4, 6}, {4, 1, 1, 1, 4});
  const auto affine = [&](int iU, int iV) {
    const double u = knotsU.ParameterAssociatedToVertexRank(iU);
    const double v = knotsV.ParameterAssociatedToVertexRank(iV);
    return QelMathPoint(1 + 3 * u + v, 2 * v - u, 4 + u);
  };
  QelFrFNurbsBipar patch(config, test::WavyForms(knotsU, 7, false), knotsV, kAlongU);
  const int noneFree[] = {1, 3, 1, 2};
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    QelFrFSolveur(QelGetDefaultTolerance(), config, patch, noneFree, QelSkillAdvanced);
  }));

  const int fixed[] = {0, 2, 0, 0};
  QelFrFSolveur solver(QelGetDefaultTolerance(), config, patch, fixed, QelSkillAdvanced);
  for (int side = 0; side < 4; ++side) {
    std::vector<QelMathPoint> row;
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
  const double params[] = {0, 0.2, 0.5, 0.8, 1.2, 1.5, 1.8, 3};
  const double points[24] = {};
  double rhs[18];
  int lacking = 0, singular = 0, vertices[5] = {};
  QelMathNxNBandSymMatrix normal;
  solver.EcartMatrixForLiss(points, params, 8, rhs, &normal, lacking, singular, vertices);
  EXPECT_EQ(lacking, 1);
  EXPECT_THAT(vertices, testing::ElementsAre(1, 3, 0, 0, 0));
}

}  // namespace
}  // namespace galvorn
