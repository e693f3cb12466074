/*
 * Checks the linear algebra beneath a fit: solving for poles at fixed parameters, the grid of
 * points and constraints that feeds the solve, and the correction that moves a solved curve onto
 * its constraints. A grid is filled record by record and given to a core along with knots, where
 * empty knot arrays mean a single arc on [0, 1]. After SolveWithEndConditions the poles or
 * deviations can be read. The correction takes the basis matrices of that same solve and changes
 * the multiform it is given, so it must follow a successful solve. Expected values come from known
 * splines, hand calculation or a second core.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "curve/scan/fitting/constraint_correction.h"
#include "curve/scan/fitting/constraint_grid.h"
#include "curve/scan/fitting/least_square_fitting.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using test::DerivativeAt;
using test::Knots;

template <class T>
QelFrFSmallArray<T> Array(std::initializer_list<T> values) {
  QelFrFSmallArray<T> a(static_cast<int>(values.size()));
  int k = 0;
  for (const T v : values) a[k++] = v;
  return a;
}

/// The points of a multiform (one form) at the parameters, as a grid of one 3D component.
QelFrFConstraintGrid SampleGrid(const QelMathNurbsMultiForm& curve, const QelFrFDoubleArray& t) {
  QelFrFConstraintGrid grid(t.Size(), 1);
  grid.SetComponentType(0, 3);
  for (int i = 0; i < t.Size(); ++i) {
    // Derivative order 0 is the position, returned as a vector and therefore converted to a point.
    grid.GetRecord(i)[0] = QelMathPoint(DerivativeAt(curve, t[i], 0));
  }
  return grid;
}

/// A cubic on uneven knots of [0, 4] with 7 poles, away from the origin.
QelMathNurbsMultiForm SevenPoleCubic() {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 7; ++i)
    poles.emplace_back(20 + 3.0 * i, 5 * std::sin(1.1 * i), 2 + 0.3 * i * i);
  // Multiplicities sum to 11, and 11 - (3 + 1) gives the 7 poles.
  return {nullptr, poles.data(), 0, Knots(3, {0, 0.7, 1.5, 3.1, 4}, {4, 1, 1, 1, 4}), 3, 1};
}

// The added term vanishes at u = 0 and u = 1, so the ends are kept. Its slope stays below 0.15 *
// (1 + 7 / 4), about 0.41, so the parameters still increase. The count must be at least 2, because
// of the division by count - 1.
QelFrFDoubleArray UnevenParameters(int count, double start, double end) {
  QelFrFDoubleArray t(count);
  for (int i = 0; i < count; ++i) {
    const double u = double(i) / (count - 1);
    t[i] = start + (end - start) * (u + 0.15 * u * (1 - u) * std::sin(7.0 * u));
  }
  return t;
}

// The points lie on a spline with the same knots, so the least squares solution is that spline
// itself and its poles can be compared directly.
TEST(LeastSquareFitting, ReproducesASplineFromItsOwnPoints) {
  const QelMathNurbsMultiForm curve = SevenPoleCubic();
  const QelFrFDoubleArray t = UnevenParameters(40, 0, 4);
  const QelFrFConstraintGrid grid = SampleGrid(curve, t);
  const QelFrFDoubleArray knots = Array<double>({0, 0.7, 1.5, 3.1, 4});
  const QelFrFIntArray multiplicities = Array<int>({4, 1, 1, 1, 4});
  // The end order is the number of poles held at that end: 1 for position, 2 with the tangent, 3
  // with curvature. Holding an end point that is already on the spline must not change the result.
  for (const int endOrder : {0, 1}) {
    QelFrFLeastSquareFitting core(&QelGetDefaultTolerance(), nullptr, grid, knots, multiplicities,
                                  endOrder, endOrder, 7);
    EXPECT_EQ(core.GetDegree(), 3);
    core.SolveWithEndConditions(t, 1, 1);
    ASSERT_TRUE(core.IsSolved()) << endOrder;
    const QelFrFNurbsMultiForm* result = core.UpdateResultMultiForm();
    EXPECT_LT(test::LargestPoleGap(*result, curve), 1e-9) << endOrder;
    EXPECT_EQ(core.GetResultMultiForm(), nullptr);  // interior knots
    // Starting from -1 shows that max2D is really written, although the grid has no 2D component.
    double energy = -1, max3D = -1, max2D = -1;
    core.ComputeDeviations(energy, max3D, max2D);
    EXPECT_LT(max3D, 1e-9);
    EXPECT_EQ(max2D, 0);
  }
}

TEST(LeastSquareFitting, AKeptSolveTakenBackLeavesWhatASolveWould) {
  // A solve kept, another one after it (measured with its gradient, so that N' is made), then the
  // kept parameters again, or the same but one parameter a bit apart: the core must leave the
  // bits a core that only solved those parameters leaves, basis, N', poles and measures.
  const QelMathNurbsMultiForm curve = SevenPoleCubic();
  const QelFrFDoubleArray t = UnevenParameters(40, 0, 4);
  QelFrFConstraintGrid grid = SampleGrid(curve, t);
  for (int i = 0; i < 40; ++i) {
    // Moves the points off the spline, so that deviations and gradient are real numbers to compare
    // and not just rounding noise.
    grid.GetRecord(i)[0] = grid.GetRecord(i)[0] + QelMathVector(0.01 * std::sin(3.0 * i), 0, 0);
  }
  const QelFrFDoubleArray knots = Array<double>({0, 0.7, 1.5, 3.1, 4});
  const QelFrFIntArray multiplicities = Array<int>({4, 1, 1, 1, 4});
  QelFrFDoubleArray other = t;
  // The ends stay in place and only the inner parameters move, so every inner basis row has to be
  // rebuilt for this solve.
  for (int i = 1; i < 39; ++i) other[i] += 0.02 * std::sin(5.0 * i);
  // Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal.
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  const auto sameMatrix = [&](const QelMathMxNMatrix& a, const QelMathMxNMatrix& b) {
    if (a.GetCoefs().size() != b.GetCoefs().size()) return false;
    for (std::size_t k = 0; k < a.GetCoefs().size(); ++k) {
      if (bits(a.GetCoefs()[k]) != bits(b.GetCoefs()[k])) return false;
    }
    return true;
  };
  for (const int endOrder : {0, 1}) {
    for (const bool nudged : {false, true}) {
      SCOPED_TRACE(testing::Message() << "end order " << endOrder << (nudged ? ", nudged" : ""));
      QelFrFDoubleArray again = t;
      // The smallest possible step up. A core that compared parameters with a tolerance would take
      // the kept solve for this one and give different bits.
      if (nudged) again[17] = std::nextafter(again[17], 5.0);
      QelFrFLeastSquareFitting kept(&QelGetDefaultTolerance(), nullptr, grid, knots, multiplicities,
                                    endOrder, endOrder, 7);
      QelFrFLeastSquareFitting fresh(&QelGetDefaultTolerance(), nullptr, grid, knots,
                                     multiplicities, endOrder, endOrder, 7);
      QelFrFDoubleArray gradient(40), freshGradient(40);
      double energy, max3D, max2D, freshEnergy, freshMax3D, freshMax2D;
      // The order matters: keep the solve at t, overwrite the working state with the solve at
      // other, then return. Anything left over from other, such as its N', shows up as a
      // difference from the fresh core.
      kept.SolveWithEndConditions(t, 1, 1);
      kept.KeepLastSolve();
      kept.SolveWithEndConditions(other, 1, 1);
      kept.ComputeDeviationsAndGradient(gradient, energy, max3D, max2D);
      kept.SolveWithEndConditions(again, 1, 1);
      kept.ComputeDeviationsAndGradient(gradient, energy, max3D, max2D);
      fresh.SolveWithEndConditions(again, 1, 1);
      fresh.ComputeDeviationsAndGradient(freshGradient, freshEnergy, freshMax3D, freshMax2D);
      ASSERT_TRUE(kept.IsSolved());
      ASSERT_TRUE(fresh.IsSolved());
      EXPECT_TRUE(sameMatrix(kept.GetPoles(), fresh.GetPoles()));
      EXPECT_TRUE(sameMatrix(*kept.GetBasisMatrix(), *fresh.GetBasisMatrix()));
      EXPECT_TRUE(sameMatrix(*kept.GetBasisDerivativeMatrix(), *fresh.GetBasisDerivativeMatrix()));
      EXPECT_TRUE(sameMatrix(*kept.GetDeviationMatrix(), *fresh.GetDeviationMatrix()));
      EXPECT_EQ(bits(energy), bits(freshEnergy));
      EXPECT_EQ(bits(max3D), bits(freshMax3D));
      for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(bits(gradient[i]), bits(freshGradient[i])) << i;
        EXPECT_EQ((*kept.GetFirstColumns())[i], (*fresh.GetFirstColumns())[i]) << i;
      }
    }
  }
}

TEST(LeastSquareFitting, EndConditionsGiveTheImposedDerivatives) {
  // Degree 4 on uneven knots with a simple knot beside each end, so that the second pole rows
  // depend on two spans.
  const double k[] = {1, 1.6, 2.9, 4};
  QelFrFDoubleArray t = UnevenParameters(30, 1, 4);
  QelFrFConstraintGrid grid(30, 1);
  grid.SetComponentType(0, 3);
  for (int i = 0; i < 30; ++i) {
    grid.GetRecord(i)[0] = QelMathPoint(10 * t[i], std::cos(2 * t[i]), 5 + t[i] * t[i]);
  }
  const QelMathVector startTangent(1, 0.4, -0.2), startCurvature(0.3, -2, 0.5);
  const QelMathVector endTangent(0.5, 1, 0.1), endCurvature(-1, 0.2, 0.7);
  // Only the first and last records carry constraints; the points between them are merely
  // approximated.
  for (const int i : {0, 29}) {
    QelFrFConstrainedPointSet& record = grid.GetRecord(i);
    record.SetAllPositionImposed(true);
    record.SetAllTangentImposed(true);
    record.SetAllCurvatureImposed(true);
    record.SetTangent(0, i == 0 ? startTangent : endTangent);
    record.SetCurvature(0, i == 0 ? startCurvature : endCurvature);
  }
  // Multiplicities sum to 12, less 5 for degree 4 gives 7 poles. Three are held at each end, which
  // leaves one free pole for the solve.
  QelFrFLeastSquareFitting core(&QelGetDefaultTolerance(), nullptr, grid,
                                Array<double>({k[0], k[1], k[2], k[3]}), Array<int>({5, 1, 1, 5}),
                                3, 3, 7);
  // The factors scale the imposed tangents: the start derivative becomes 2 * (1, 0.4, -0.2) = (2,
  // 0.8, -0.4). The imposed second derivatives are taken as they stand, without a factor.
  core.SolveWithEndConditions(t, 2.0, 0.5);
  ASSERT_TRUE(core.IsSolved());
  const QelFrFNurbsMultiForm& result = *core.UpdateResultMultiForm();
  const auto near = [](const QelMathVector& a, const QelMathVector& b) { return (a - b).Norm(); };
  // At t = 1 the first point is (10, cos 2, 6). The bounds loosen with each derivative, since
  // differences of poles divided by span lengths amplify rounding.
  EXPECT_LT(near(DerivativeAt(result, 1, 0), QelMathVector(10, std::cos(2.0), 6)), 1e-12);
  EXPECT_LT(near(DerivativeAt(result, 1, 1), 2.0 * startTangent), 1e-10);
  EXPECT_LT(near(DerivativeAt(result, 1, 2), startCurvature), 1e-9);
  EXPECT_LT(near(DerivativeAt(result, 4, 1), 0.5 * endTangent), 1e-10);
  EXPECT_LT(near(DerivativeAt(result, 4, 2), endCurvature), 1e-9);
}

// Both fits have all poles fixed by their end conditions. The two-pole segment still counts as
// solved and can be measured, whereas the four-pole cubic must report failure.
TEST(LeastSquareFitting, ASegmentThroughItsEndPointsIsSolvedAndOtherPoleFreeFitsFail) {
  QelFrFConstraintGrid grid(5, 1);
  grid.SetComponentType(0, 3);
  // Evenly spaced points on the line y = 1, except the middle one, raised by 0.5. As x runs evenly
  // with t, that point is the only one with a deviation, and the energy is its square, 0.25.
  for (int i = 0; i < 5; ++i) grid.GetRecord(i)[0] = QelMathPoint(2 + i, 1 + (i == 2 ? 0.5 : 0), 3);
  for (const int i : {0, 4}) grid.GetRecord(i).SetAllPositionImposed(true);
  const QelFrFDoubleArray t = Array<double>({0, 0.25, 0.5, 0.75, 1});
  QelFrFLeastSquareFitting segment(&QelGetDefaultTolerance(), nullptr, grid, QelFrFDoubleArray(),
                                   QelFrFIntArray(), 1, 1, 2);
  segment.SolveWithEndConditions(t, 1, 1);
  ASSERT_TRUE(segment.IsSolved());
  double energy = 0, max3D = 0, max2D = 0;
  segment.ComputeDeviations(energy, max3D, max2D);
  EXPECT_NEAR(max3D, 0.5, 1e-12);  // the raised middle point, measured
  EXPECT_NEAR(energy, 0.25, 1e-12);

  // With the tangents as well, two poles are held at each end of a cubic that has only four.
  for (const int i : {0, 4}) grid.GetRecord(i).SetAllTangentImposed(true);
  QelFrFLeastSquareFitting cubic(&QelGetDefaultTolerance(), nullptr, grid, QelFrFDoubleArray(),
                                 QelFrFIntArray(), 2, 2, 4);
  cubic.SolveWithEndConditions(t, 1, 1);
  EXPECT_FALSE(cubic.IsSolved());
}

// Checks the packed storage of the normal matrix, then its factorization and solution on a 2 x 2
// case small enough to follow by hand.
TEST(LeastSquareFitting, ProfileOfTheFreePoles) {
  QelFrFConstraintGrid grid(12, 1);
  grid.SetComponentType(0, 3);
  grid.GetRecord(0).SetAllTangentImposed(true);
  QelFrFLeastSquareFitting core(&QelGetDefaultTolerance(), nullptr, grid,
                                Array<double>({0, 0.25, 0.5, 0.75, 1}), Array<int>({4, 1, 1, 1, 4}),
                                2, 0, 7);
  QelFrFIntArray index(5);
  core.ComputeProfileIndex(index);
  // Seven poles less two held at the start leave five rows. Cubic basis functions overlap at most
  // three neighbours before them, so the rows store 1, 2, 3, 4 and 4 values. The index gives the
  // place of each diagonal: 0, 2, 5, 9, 13.
  EXPECT_EQ(std::vector<int>(index.begin(), index.end()), (std::vector<int>{0, 2, 5, 9, 13}));

  // The lower triangle row by row, (4) then (2, 3), with diagonals at places 0 and 2.
  QelFrFDoubleArray packed = Array<double>({4, 2, 3});
  const QelFrFIntArray full = Array<int>({0, 2});
  ASSERT_EQ(QelFrFLeastSquareFitting::ProfileFactorize(packed, full, 1e-20), 0);
  // The factors L D L^T replace the matrix: the pivot 4 stays, the multiplier is 2 / 4 = 0.5, and
  // the second pivot is 3 - 0.5 * 2 = 2.
  EXPECT_EQ(packed[0], 4);
  EXPECT_EQ(packed[1], 0.5);
  EXPECT_EQ(packed[2], 2);
  QelFrFDoubleArray rhs = Array<double>({8, 7});  // (4, 2; 2, 3) x = rhs gives x = (1.25, 1.5)
  // Needs the factored array, not the original matrix, and overwrites the right side. Forward: (8,
  // 7 - 0.5 * 8) = (8, 3); divided by the pivots: (2, 1.5); backward: 2 - 0.5 * 1.5 = 1.25.
  ASSERT_EQ(QelFrFLeastSquareFitting::ProfileSolve(packed, rhs, full, 1e-20), 0);
  EXPECT_NEAR(rhs[0], 1.25, 1e-15);
  EXPECT_NEAR(rhs[1], 1.5, 1e-15);
  // A first pivot of 0 is under the threshold 1e-20, so a nonzero code comes back in place of a
  // division by zero.
  QelFrFDoubleArray singular = Array<double>({0, 2, 3});
  EXPECT_EQ(QelFrFLeastSquareFitting::ProfileFactorize(singular, full, 1e-20), 1);
}

TEST(ConstraintGrid, SplitsComponentsByTypeAndCountsEquations) {
  QelFrFConstraintGrid grid(3, 3);
  for (const int j : {0, 2}) grid.SetComponentType(j, 2);
  grid.SetComponentType(1, 3);
  grid.SetComponentType(1, 4);  // refused
  EXPECT_EQ(grid.GetComponentType(1), 3);
  QelFrFConstrainedPointSet& record = grid.GetRecord(1);
  record[0] = QelMathPoint(1, 2, 0);
  record[1] = QelMathPoint(3, 4, 5);
  record[2] = QelMathPoint(6, 7, 0);
  QelMathSetOfPoints points3D, points2D;
  // Points are sorted by dimension but keep the order of their components, so components 0 and 2
  // become 2D points 0 and 1.
  grid.GetPoints(1, points3D, points2D);
  ASSERT_EQ(points3D.GetNumberOfElements(), 1);
  ASSERT_EQ(points2D.GetNumberOfElements(), 2);
  EXPECT_EQ(points3D[0], QelMathPoint(3, 4, 5));
  EXPECT_EQ(points2D[0], QelMathPoint(1, 2, 0));
  EXPECT_EQ(points2D[1], QelMathPoint(6, 7, 0));
  // Setting points alone imposes nothing; only the flags do.
  EXPECT_FALSE(record.HasAnyConstraint());
  // One flagged component makes the whole record count: this position brings in all 7 coordinates,
  // and the single tangent below brings in the equations of all three components.
  record.SetPositionImposed(0, true);
  grid.GetRecord(2).SetTangentImposed(1, true);
  grid.GetRecord(0).SetAllCurvatureImposed(true);
  // ncoord = 3 + 2 + 2 = 7: position 7, tangent 2 + 1 + 1, curvature 7.
  EXPECT_EQ(grid.GetNumberOfConstraintEquations(), 7 + 4 + 7);
}

// The array size sets the degree, size - 1. For a cubic at 0 the values are 3 * 2 * (1, -2, 1, 0),
// and at 1 the same mirrored. The sum is zero for any degree, because the Bernstein polynomials
// add up to the constant 1.
TEST(BernsteinSecondDerivatives, MatchTheCubicAndSumToZero) {
  QelFrFDoubleArray values(4);
  BernsteinSecondDerivatives(0, values);
  EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{6, -12, 6, 0}));
  BernsteinSecondDerivatives(1, values);
  EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{0, 6, -12, 6}));
  for (const int p : {2, 5, 7}) {
    QelFrFDoubleArray quintic(p + 1);
    BernsteinSecondDerivatives(0.37, quintic);
    double sum = 0;
    for (const double v : quintic) sum += v;
    EXPECT_NEAR(sum, 0, 1e-12) << p;
  }
}

TEST(ConstraintCorrection, PullsTheFitThroughAnInnerPointByTheLeastChange) {
  // A quintic arc fitted to noisy points, then corrected through record 6.
  const int n = 15;
  QelFrFDoubleArray t(n);
  QelFrFConstraintGrid grid(n, 1);
  grid.SetComponentType(0, 3);
  for (int i = 0; i < n; ++i) {
    t[i] = double(i) / (n - 1);
    grid.GetRecord(i)[0] = QelMathPoint(5 + 10 * t[i], 3 * std::sin(4 * t[i]) + 0.05 * (i % 3), 1);
  }
  // Both end orders below are 0, so the solve holds no pole for this point and the fit may miss
  // it. Passing through it is left to the correction.
  grid.GetRecord(6).SetAllPositionImposed(true);
  QelFrFLeastSquareFitting core(&QelGetDefaultTolerance(), nullptr, grid, QelFrFDoubleArray(),
                                QelFrFIntArray(), 0, 0, 6);
  core.SolveWithEndConditions(t, 1, 1);
  ASSERT_TRUE(core.IsSolved());
  QelFrFNurbsMultiForm fitted = *core.UpdateResultMultiForm();
  // The correction changes fitted in place, so the uncorrected poles are copied first for the
  // comparison at the end.
  const QelFrFNurbsMultiForm before = fitted;
  QelFrFConstraintCorrection correction(grid, fitted, t, 0, n - 1, *core.GetBasisMatrix(),
                                        *core.GetBasisDerivativeMatrix(), 1e-10);
  ASSERT_TRUE(correction.IsSuccessful());
  // One imposed 3D position gives one row per coordinate.
  EXPECT_EQ(correction.GetConstraintMatrix().GetNumberOfRows(), 3);
  // The single arc lives on [0, 1]: evaluate it there.
  const QelMathVector through = DerivativeAt(fitted, t[6], 0);
  EXPECT_LT((through - (grid.GetRecord(6)[0] - QelMathPoint())).Norm(), 1e-10);
  // The change of each pole coordinate is -C^T y: in the row space of C.
  const QelMathMxNMatrix& c = correction.GetConstraintMatrix();
  const QelFrFDoubleArray& y = correction.GetMultipliers();
  for (int pole = 0; pole < 6; ++pole) {
    for (int k = 0; k < 3; ++k) {
      double expected = 0;
      // Columns are grouped by coordinate, six poles each: y of pole 2, counted from 0, is column
      // 1 * 6 + 2 = 8. A change in the row space of C is the smallest one that meets the
      // constraints; any part outside it would move poles without helping.
      for (int r = 0; r < 3; ++r) expected -= c.GetCoef(r, k * 6 + pole) * y[r];
      // GetOneControlPoint counts poles from 1.
      const double moved =
          fitted.GetOneControlPoint(pole + 1)[k] - before.GetOneControlPoint(pole + 1)[k];
      EXPECT_NEAR(moved, expected, 1e-10);
    }
  }
}

// With K fixed, X'' = K x X' is linear in the poles, so it fits into the same system as the
// position rows.
TEST(ConstraintCorrection, CurvatureRowsOfAFitOnKnotsHoldOnItsOwnBasis) {
  // Rows X'' = K x X' at an inner record, with X' and X'' of the B-spline at the raw parameter.
  const QelMathNurbsMultiForm curve = SevenPoleCubic();
  const QelFrFDoubleArray t = UnevenParameters(40, 0, 4);
  QelFrFConstraintGrid grid = SampleGrid(curve, t);
  // Shifts every third record so that the fit no longer matches the spline. Record 17 is not a
  // multiple of 3 and keeps its sampled point.
  for (int i = 0; i < 40; i += 3) grid.GetRecord(i)[0] += QelMathVector(0, 0.05, -0.03);
  const QelMathVector k(0.02, -0.05, 0.1);
  QelFrFConstrainedPointSet& record = grid.GetRecord(17);
  record.SetAllPositionImposed(true);
  record.SetAllCurvatureImposed(true);
  record.SetCurvature(0, k);
  QelFrFLeastSquareFitting core(&QelGetDefaultTolerance(), nullptr, grid,
                                Array<double>({0, 0.7, 1.5, 3.1, 4}), Array<int>({4, 1, 1, 1, 4}),
                                0, 0, 7);
  core.SolveWithEndConditions(t, 1, 1);
  ASSERT_TRUE(core.IsSolved());
  QelFrFNurbsMultiForm fitted = *core.UpdateResultMultiForm();
  // The basis matrices belong to knots on [0, 4], so t is passed unscaled, and the checks below
  // evaluate at the same t[17].
  QelFrFConstraintCorrection correction(grid, fitted, t, 0, 39, *core.GetBasisMatrix(),
                                        *core.GetBasisDerivativeMatrix(), 1e-10);
  ASSERT_TRUE(correction.IsSuccessful());
  // No tangent was imposed, so the slope must be read from the corrected curve: the relation ties
  // its own first and second derivatives together.
  const QelMathVector slope = DerivativeAt(fitted, t[17], 1);
  const QelMathVector second = DerivativeAt(fitted, t[17], 2);
  // The bound is relative to the second derivative, whose size depends on the parameter range.
  EXPECT_LT((second - k.Cross(slope)).Norm(), 1e-9 * second.Norm());
  EXPECT_LT((DerivativeAt(fitted, t[17], 0) - (grid.GetRecord(17)[0] - QelMathPoint())).Norm(),
            1e-9);
}

}  // namespace
}  // namespace galvorn
