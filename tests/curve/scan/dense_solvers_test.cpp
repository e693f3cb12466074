/*
 * Checks the dense solvers behind scan fitting on small systems whose answers can be confirmed by
 * multiplying back or by a second method. Each solver does its work in the constructor, and the
 * tests then read its success flag and its result. Every solver is also given a system it must
 * turn down, to pin down what it leaves as its result then.
 */
#include <cmath>

#include "curve/scan/fitting/constraint_projection.h"
#include "curve/scan/fitting/dense_solvers.h"
#include "gtest/gtest.h"

namespace galvorn {
namespace {

// Fills row by row: with three columns, value 4 goes to row 1, column 1. The list should hold
// exactly rows times columns values.
QelMathMxNMatrix Matrix(int rows, int columns, std::initializer_list<double> values) {
  QelMathMxNMatrix m(rows, columns);
  int k = 0;
  for (const double v : values) {
    m.SetCoef(k / columns, k % columns, v);
    ++k;
  }
  return m;
}

TEST(SymmetricInverse, InvertsFromTheLowerTriangle) {
  // Only the lower triangle is read: the upper one holds garbage.
  const QelMathMxNMatrix a = Matrix(3, 3, {4, 99, -7, 1, 3, 55, 0.5, -1, 2.5});
  // The matrix that the lower triangle of `a` stands for, needed in full for the product below.
  const QelMathMxNMatrix full = Matrix(3, 3, {4, 1, 0.5, 1, 3, -1, 0.5, -1, 2.5});
  QelFrFSymmetricInverse inverse(a, 1e-20);
  ASSERT_TRUE(inverse.IsSuccessful());
  const QelFrFPooledMatrix& s = inverse.GetInverse();
  // The inverse is stored in its lower triangle too, with zeros above the diagonal, so an upper
  // entry is read from its mirror place.
  const auto at = [&](int i, int j) { return i >= j ? s.GetCoef(i, j) : s.GetCoef(j, i); };
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double product = 0;
      for (int k = 0; k < 3; ++k) product += full.GetCoef(i, k) * at(k, j);
      EXPECT_NEAR(product, i == j ? 1 : 0, 1e-14);
      if (j > i) {
        EXPECT_EQ(s.GetCoef(i, j), 0);
      }
    }
  }
  // det = 4 (3 * 2.5 - 1) - 1 (2.5 + 0.5) + 0.5 (-1 - 1.5)
  EXPECT_NEAR(inverse.GetDeterminant(), 26 - 3 - 1.25, 1e-12);
}

TEST(SymmetricInverse, StopsAtTheFirstVanishingPivot) {
  const QelMathMxNMatrix a = Matrix(3, 3, {2, 0, 0, 4, 8, 0, 1, 1, 5});  // rows 1 and 2 dependent
  // Eliminating the first column leaves 8 - 4 * 4 / 2 = 0 as the second pivot. The inverse and the
  // determinant are then both left at zero.
  QelFrFSymmetricInverse inverse(a, 1e-20);
  EXPECT_FALSE(inverse.IsSuccessful());
  EXPECT_EQ(inverse.GetDeterminant(), 0);
  for (const double v : inverse.GetInverse().GetCoefs()) EXPECT_EQ(v, 0);
}

TEST(HouseholderLeastSquare, MatchesTheNormalEquations) {
  // Fit of a line to four points: the normal equations give the exact answer.
  const QelMathMxNMatrix a = Matrix(4, 2, {1, 0, 1, 1.5, 1, 2, 1, 4});
  // Two right-hand sides, solved together: each column of the solution holds the constant and the
  // slope of one line.
  const QelMathMxNMatrix b = Matrix(4, 2, {1, 3, 2, -1, 2.5, 0, 5, 2});
  QelFrFHouseholderLeastSquare solve(a, b, 1e-20);
  ASSERT_TRUE(solve.IsSuccessful());
  QelMathMxNMatrix normal = a.Transposed() * a;
  const QelMathMxNMatrix right = a.Transposed() * b;
  QelMathMxNMatrix expected;
  ASSERT_EQ(normal.Inverse(expected), 0);
  // The reference answer is (A^T A)^-1 A^T b, reached without any Householder step.
  expected = expected * right;
  for (int i = 0; i < 2; ++i) {
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(solve.GetSolution().GetCoef(i, c), expected.GetCoef(i, c), 1e-13);
    }
  }
  solve.Release();
}

TEST(HouseholderLeastSquare, FailsOnAZeroColumnOrAWideSystem) {
  // The second unknown has only zero coefficients, so nothing determines it.
  QelFrFHouseholderLeastSquare zero(Matrix(3, 2, {1, 0, 2, 0, 3, 0}), Matrix(3, 1, {1, 2, 3}),
                                    1e-20);
  EXPECT_FALSE(zero.IsSuccessful());
  for (const double v : zero.GetSolution().GetCoefs()) EXPECT_EQ(v, 0);
  // One equation for two unknowns: a system with fewer rows than columns is refused.
  QelFrFHouseholderLeastSquare wide(Matrix(1, 2, {1, 1}), Matrix(1, 1, {1}), 1e-20);
  EXPECT_FALSE(wide.IsSuccessful());
}

QelFrFDoubleArray Array(std::initializer_list<double> values) {
  QelFrFDoubleArray a(static_cast<int>(values.size()));
  int k = 0;
  for (const double v : values) a[k++] = v;
  return a;
}

TEST(ConstraintProjection, MovesTheLeastOntoFullRankConstraints) {
  QelMathMxNMatrix a(3, 12);
  // Three rows of different shape, linear, sine and mixed, keep the constraints independent.
  for (int j = 0; j < 12; ++j) {
    a.SetCoef(0, j, 1.0 + 0.1 * j);
    a.SetCoef(1, j, std::sin(0.7 * j + 0.2));
    a.SetCoef(2, j, j % 3 == 0 ? 2.0 : -0.5 * j);
  }
  const QelFrFDoubleArray b = Array({3, -1, 0.5});
  QelFrFDoubleArray x(12);
  for (int j = 0; j < 12; ++j) x[j] = std::cos(1.3 * j) * (j + 1);
  QelFrFConstraintProjection projection(a, b, x);
  ASSERT_TRUE(projection.IsDone());
  const QelFrFDoubleArray& projected = projection.GetSolution();
  for (int i = 0; i < 3; ++i) {
    // Starting from -b makes `row` the residual of the constraint, which has to vanish.
    double row = -b[i];
    for (int j = 0; j < 12; ++j) row += a.GetCoef(i, j) * projected[j];
    EXPECT_NEAR(row, 0, 1e-10);
  }
  // x' - x lies in the row space of A: it is what A^T y gives with the multipliers returned.
  QelFrFDoubleArray y;
  projection.GetMultipliers(y);
  for (int j = 0; j < 12; ++j) {
    double fromRows = 0;
    // The multipliers carry a minus sign: x' - x = -A^T y. A move with no part outside the row
    // space is the shortest that meets the constraints, so this is what proves "the least".
    for (int i = 0; i < 3; ++i) fromRows -= a.GetCoef(i, j) * y[i];
    EXPECT_NEAR(projected[j] - x[j], fromRows, 1e-10);
  }
  projection.Clear();
}

TEST(ConstraintProjection, ASingularSystemIsDoneOnlyWhenAlreadySatisfied) {
  QelMathMxNMatrix a(2, 3);
  for (int i = 0; i < 2; ++i) {
    // Both rows are (1, 2, -1), which makes the system singular whatever the right-hand side.
    a.SetCoef(i, 0, 1);
    a.SetCoef(i, 1, 2);
    a.SetCoef(i, 2, -1);
  }
  const QelFrFDoubleArray on = Array({1, 1, 4});  // 1 + 2 - 4 = -1
  QelFrFConstraintProjection satisfied(a, Array({-1, -1}), on);
  EXPECT_TRUE(satisfied.IsDone());
  // The point gives -1 where 5 is asked. The equal rows leave no way to solve for the multipliers,
  // so the point comes back unchanged.
  QelFrFConstraintProjection missed(a, Array({5, 5}), on);
  EXPECT_FALSE(missed.IsDone());
  for (int j = 0; j < 3; ++j) EXPECT_EQ(missed.GetSolution()[j], on[j]);
}

}  // namespace
}  // namespace galvorn
