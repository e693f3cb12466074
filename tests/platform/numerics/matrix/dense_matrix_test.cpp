/*
 * Checks dense matrices mostly through identities that need no stored answers: the inverse against
 * the Penrose conditions, and the QR and singular value factors by multiplying them back together.
 * The parameterized tests share one fixture, which builds a matrix of known shape, rank and scale
 * from random factors. The remaining tests use small matrices with known results for scaling,
 * singularity, input that is not finite, grid products and bad arguments. One test compares
 * products bit for bit with a plain triple loop.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "platform/numerics/matrix/matrix_fixtures.h"

namespace galvorn {
namespace {

using test::DiagonalMatrix;
using test::IdentityMatrix;
using test::RandomMatrix;
using test::RelativeGap;
using testing::ElementsAre;

struct Shape {
  int rows, columns, rank;
  double size;
};

class DenseMatrix : public testing::TestWithParam<Shape> {
 protected:
  const Shape shape = GetParam();
  const int least = std::min(shape.rows, shape.columns);
  test::Random random;
  // The left factor is a member of its own so that it is drawn before the right one; within a
  // single product the two operands could be drawn in either order. An inner size of rank bounds
  // the rank of the product, and rank 0 gives a zero matrix.
  const QelMathMxNMatrix left = RandomMatrix(random, shape.rows, shape.rank);
  const QelMathMxNMatrix a = left * RandomMatrix(random, shape.rank, shape.columns) * shape.size;
};

// Covers tall, wide, square, rank-deficient, zero and empty matrices. The scales 1e14 and 1e-14
// catch rank decisions made against an absolute threshold.
INSTANTIATE_TEST_SUITE_P(Shapes, DenseMatrix,
                         testing::Values(Shape{9, 4, 4, 1}, Shape{4, 9, 4, 1e14},
                                         Shape{6, 6, 6, 1e-14}, Shape{12, 7, 3, 1e-14},
                                         Shape{7, 12, 2, 1e14}, Shape{3, 4, 0, 1},
                                         Shape{3, 0, 0, 1}, Shape{1, 1, 1, 1}));

TEST_P(DenseMatrix, InverseMeetsThePenroseConditions) {
  QelMathMxNMatrix x = a;
  // A deficient rank is reported as QelMathKO, yet x must still hold the pseudo-inverse, as the
  // four conditions below require.
  EXPECT_EQ(x.Inverse(), shape.rank == least ? QelMathOK : QelMathKO);
  EXPECT_LT(RelativeGap(a * x * a, a), 1e-12);
  EXPECT_LT(RelativeGap(x * a * x, x), 1e-12);
  EXPECT_LT(RelativeGap((a * x).Transposed(), a * x), 1e-12);
  EXPECT_LT(RelativeGap((x * a).Transposed(), x * a), 1e-12);

  const QelMathMxNMatrix b = RandomMatrix(random, shape.rows, 3);
  std::vector<double> solution(3 * shape.columns);
  a.Solve(b.GetCoefs().data(), solution.data(), 3);
  // The solution holds three values per unknown, one for each right side, so it reads as a 3-row
  // matrix stored by columns.
  const QelMathMxNFullMatrix transposed(3, shape.columns, solution.data());
  EXPECT_LT(RelativeGap(transposed.Transposed(), x * b), 1e-12);
}

TEST_P(DenseMatrix, StoredReflectionsRebuildTheMatrix) {
  QelMathMxNMatrix factors = a;
  std::vector<double> beta(least);
  ASSERT_EQ(factors.QRFactorization(beta.data()), QelMathOK);

  QelMathMxNMatrix rebuilt = factors;
  for (int k = least - 1; k >= 0; --k) {
    for (int i = k + 1; i < shape.rows; ++i) rebuilt.SetCoef(i, k, 0);
  }
  // The factored matrix is H0 H1 ... R, so the last reflection is applied first. Each is I - beta
  // v v^T, where v has an implied 1 at row k and its tail stored below the diagonal.
  for (int k = least - 1; k >= 0; --k) {
    QelMathMxNMatrix v(shape.rows, 1);
    v.SetCoef(k, 0, 1);
    v.SetSubMatrix(factors.Extract(k + 1, shape.rows - 1, k, k), k + 1, 0);
    rebuilt = rebuilt - v * (v.Transposed() * rebuilt) * beta[k];
  }
  EXPECT_LT(RelativeGap(rebuilt, a), 1e-12);
}

TEST_P(DenseMatrix, SingularValuesRebuildTheMatrix) {
  QelMathMxNMatrix u, v;
  std::vector<double> w(least);
  ASSERT_EQ(a.SVD(u, w.data(), v), QelMathOK);
  EXPECT_TRUE(std::is_sorted(w.rbegin(), w.rend()));
  EXPECT_LT(RelativeGap(u * DiagonalMatrix(w) * v.Transposed(), a), 1e-12);
  // This must hold for deficient ranks too, so the columns that belong to zero singular values
  // still have to be orthonormal.
  EXPECT_LT(RelativeGap(u.Transposed() * u, IdentityMatrix(least)), 1e-12);
  EXPECT_LT(RelativeGap(v.Transposed() * v, IdentityMatrix(least)), 1e-12);
}

TEST(SingularValues, SmallOnesKeepTheirRelativeAccuracy) {
  const double values[] = {2, 1, 1, 1, 3, 2, 1, 0, 4};  // of determinant 19
  // The column scales multiply to 1, so the singular values still multiply to 19. The largest is
  // near 1e12, where rounding alone is about 1e-4, so an absolute error of that size would swamp
  // the smallest.
  QelMathMxNMatrix u, v;
  double w[3];
  (QelMathNxNMatrix(3, values) * DiagonalMatrix({1e-12, 1e12, 1})).SVD(u, w, v);
  EXPECT_NEAR(w[0] * w[1] * w[2], 19, 19e-10);

  const double zeroRow[] = {2, 1, 1, 0, 0, 0, 1, 0.3, 4}, zeroCross[] = {2, 0, 1, 0, 0, 0, 1, 0, 4};
  for (const double* singular : {zeroRow, zeroCross}) {
    EXPECT_EQ(QelMathNxNMatrix(3, singular).SVD(u, w, v), QelMathOK);
    EXPECT_EQ(w[2], 0);
    EXPECT_LT(RelativeGap(u.Transposed() * u, IdentityMatrix(3)), 1e-14);
  }
}

TEST(SquareMatrix, SolvesWhateverTheScaleOfRowsAndColumns) {
  test::Random random;
  for (const int size : {1, 3, 8, 9, 20}) {
    std::vector<double> rowScales, columnScales, x, b(size);
    for (int k = 0; k < size; ++k) {
      rowScales.push_back(k % 2 ? 1e14 : 1e-14);
      columnScales.push_back(k == 1 ? 1e-20 : 1);
      // The solution grows where the column shrinks: for k = 1 it is 2 / 1e-20 = 2e20, which
      // brings that column's share of b back to ordinary size. Errors are therefore measured
      // relative to x.
      x.push_back((k + 1) / columnScales[k]);
    }
    const QelMathNxNFullMatrix a =
        DiagonalMatrix(rowScales) * RandomMatrix(random, size, size) * DiagonalMatrix(columnScales);
    a.Multiply(x.data(), b.data());
    ASSERT_EQ(a.Solve(b.data()), QelMathOK);
    for (int k = 0; k < size; ++k) EXPECT_NEAR(b[k] / x[k], 1, 1e-11);
  }
}

TEST(SquareMatrix, DeterminantAndSingularity) {
  // The zero in the leading place forces an exchange, which must flip the sign: -(2 * 3 * 5) =
  // -30.
  const double exchanged[] = {0, 2, 1, 3, 0, 1, 0, 0, 5}, twinRows[] = {1, 2, 3, 2, 4, 6, 1, 0, 1};
  EXPECT_DOUBLE_EQ(QelMathNxNMatrix(3, exchanged).Determinant(), -30);
  EXPECT_EQ(QelMathNxNMatrix(3, twinRows).Determinant(), 0);

  // Singular in decimals, but the entries are rounded in binary, so elimination may end on a tiny
  // pivot instead of 0. The solve must still fail and leave b as it was.
  const double singular[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  double b[] = {1, 2, 4};
  EXPECT_EQ(QelMathNxNMatrix(3, singular).Solve(b), QelMathKO);
  EXPECT_THAT(b, ElementsAre(1, 2, 4));
}

TEST(DenseMatrixInput, NotFiniteIsAFailureWithFiniteOutput) {
  const double values[] = {1, std::nan(""), 2, 3};
  const QelMathNxNMatrix a(2, values);
  QelMathMxNMatrix u, v;
  double x[] = {1, 1};
  EXPECT_EQ(a.Solve(x), QelMathKO);
  EXPECT_EQ(a.SVD(u, x, v), QelMathKO);
  EXPECT_EQ(a.Inverse(u), QelMathKO);
  // x now holds what the SVD wrote as singular values, and a NaN there or in the trace would make
  // this comparison fail.
  EXPECT_EQ(x[0] + x[1] + u.Trace(), 0);
}

TEST(DenseMatrixInput, MultipliesGridsOnEitherSide) {
  const double columns[] = {1, 2, 3, 4, 5, 6};
  const QelMathMxNFullMatrix a(3, 2, columns);
  QelMathGridOfVectors grid(2, 3);
  // The rows of a are (1, 4), (2, 5) and (3, 6). The two products give entry (1, 0) the factor
  // a(1, 1) * a(2, 0) = 5 * 3 = 15, hence (15, 0, 30).
  grid.SetVector({1, 0, 2}, 1, 2);
  a.MatrixTimesGrid(grid);
  a.GridTimesMatrix(grid);
  ASSERT_EQ(grid.GetNumberOfRows(), 3);
  ASSERT_EQ(grid.GetNumberOfColumns(), 2);
  EXPECT_EQ(grid.GetVector(1, 0), QelMathVector(15, 0, 30));
  EXPECT_THROW(a.MatrixTimesGrid(grid), QelMathInputError);
}

TEST(DenseMatrixProduct, HasTheBitsOfTheSumOverEveryTerm) {
  // Banded, sparse and full factors with signed zeros, and now and then an infinity or a NaN in
  // either: each coefficient is the sum over k rising of a_ik b_kj from +0, term by term.
  unsigned state = 7;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xffff) / 65536.0;
  };
  // Outside the band there are only zeros of either sign. Inside, about 30% are zeros and 0.5% are
  // NaN or minus infinity; the rest lie between -500 and 500.
  const auto entry = [&](int i, int j, int band) {
    const double r = next();
    if (band >= 0 && std::abs(i - j) > band) return r < 0.5 ? 0.0 : -0.0;
    if (r < 0.3) return r < 0.15 ? 0.0 : -0.0;
    if (r > 0.995) return r > 0.998 ? std::nan("") : -HUGE_VAL;
    return (next() - 0.5) * 1e3;
  };
  int finite = 0, notFinite = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int rows = 1 + trial % 7, inner = 1 + trial % 11, columns = 1 + trial % 9;
    const int band = trial % 3 == 0 ? -1 : trial % 4;
    QelMathMxNMatrix a(rows, inner), b(inner, columns);
    for (int i = 0; i < rows; ++i)
      for (int k = 0; k < inner; ++k) a.SetCoef(i, k, entry(i, k, band));
    for (int k = 0; k < inner; ++k)
      for (int j = 0; j < columns; ++j) b.SetCoef(k, j, entry(k, j, band));
    const QelMathMxNMatrix product = a * b;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        double sum = 0.0;
        // A zero in a skips its term, so an infinity or NaN opposite it in b leaves no trace. A
        // zero in b opposite an infinity in a still gives NaN.
        for (int k = 0; k < inner; ++k) {
          if (a.GetCoef(i, k) != 0) sum += a.GetCoef(i, k) * b.GetCoef(k, j);
        }
        const double found = product.GetCoef(i, j);
        // Comparing bits tells -0 from +0, which == would not; NaNs are matched only as NaNs,
        // since their bits may differ.
        EXPECT_TRUE(std::isnan(sum)
                        ? std::isnan(found)
                        : std::bit_cast<std::uint64_t>(found) == std::bit_cast<std::uint64_t>(sum))
            << trial << " " << i << " " << j;
        (std::isfinite(sum) ? finite : notFinite)++;
      }
    }
  }
  EXPECT_GT(notFinite, 20);  // infinities and NaNs cross the products
  EXPECT_GT(finite, 1000);
}

TEST(DenseMatrixInput, BadIndicesAndSizesRaise) {
  QelMathMxNMatrix a(2, 3);
  QelMathNxNMatrix square(2);
  EXPECT_THROW(QelMathMxNMatrix(-1, 2), QelMathInputError);
  EXPECT_THROW(a.GetCoef(0, 3), QelMathInputError);
  EXPECT_THROW(a.GetCoef(6), QelMathInputError);
  EXPECT_THROW(a * a, QelMathInputError);
  EXPECT_THROW(a + square, QelMathInputError);
  // Extract takes inclusive last indices, so row 2 is already outside a matrix of 2 rows.
  EXPECT_THROW(a.Extract(0, 2, 0, 1), QelMathInputError);
  EXPECT_THROW(a.SetSubMatrix(square, 0, 2), QelMathInputError);
  EXPECT_THROW(a.Inverse(square), QelMathInputError);
}

}  // namespace
}  // namespace galvorn
