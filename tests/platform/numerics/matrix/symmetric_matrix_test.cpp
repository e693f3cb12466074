/*
 * Checks full and band symmetric matrices against each other and against dense solvers. Most tests
 * start from BendingEnergy, a singular band matrix that becomes solvable once a mask holds
 * unknowns or the diagonal is raised. CheckMaskedSolves runs one sequence of solves and changes on
 * either storage and compares each result with SolveDensely. The other tests cover several right
 * sides at once, inverses, writes outside the band, determinants and the order of eigenpairs.
 */
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "platform/numerics/matrix/matrix_fixtures.h"

namespace galvorn {
namespace {

using test::RelativeGap;
using testing::DoubleNear;
using testing::Pointwise;

constexpr int kSize = 7;
using Vector = std::vector<double>;

/// The energy of weighted second differences: of band width 3, and singular unless two unknowns
/// are held.
template <class Matrix>
Matrix BendingEnergy(Matrix a) {
  const double stencil[] = {1, -2, 1};
  // Only j >= i is added, because one call serves both symmetric places; a full loop would count
  // off-diagonal terms twice. Coefficient (2, 2) collects 1 * 1 + 2 * 4 + 3 * 1 = 12 from k = 0, 1
  // and 2.
  for (int k = 0; k + 2 < kSize; ++k) {
    for (int i = 0; i < 3; ++i) {
      for (int j = i; j < 3; ++j) a.AddToCoef(k + i, k + j, (k + 1) * stencil[i] * stencil[j]);
    }
  }
  return a;
}

/// Solves by LU, with each held row replaced by "x = b".
template <class Matrix>
Vector SolveDensely(const Matrix& a, const std::vector<int>& mask, Vector b) {
  QelMathNxNFullMatrix dense(kSize);
  for (int i = 0; i < kSize; ++i) {
    // A mask entry of 0 holds unknown i at b[i]. Only its row is replaced: its column stays, so
    // the held value still acts on the other equations.
    for (int j = 0; j < kSize; ++j) dense.SetCoef(i, j, mask[i] ? a.GetCoef(i, j) : i == j);
  }
  EXPECT_EQ(dense.Solve(b.data()), QelMathOK);
  return b;
}

template <class Matrix>
void CheckMaskedSolves(Matrix a) {
  const Vector b = {3, -1, 0.5, 2, -4, 1, 7};
  Matrix factor;
  // Solves once with the factor that a keeps and once with an explicit one; the two must agree
  // exactly, not just within a tolerance. A failed ASSERT leaves only this lambda, so later checks
  // still run.
  const auto check = [&](const std::vector<int>& mask) {
    Vector cached = b, factored = b;
    ASSERT_EQ(a.SolveCholesky(cached.data(), mask.data()), QelMathOK);
    ASSERT_EQ(a.Cholesky(factor, mask.data()), QelMathOK);
    ASSERT_EQ(a.SolveCholesky(factored.data(), mask.data(), &factor), QelMathOK);
    EXPECT_THAT(cached, Pointwise(DoubleNear(1e-11), SolveDensely(a, mask, b)));
    EXPECT_EQ(factored, cached);
  };
  check({0, 0, 0, 0, 0, 0, 0});
  check({0, 1, 1, 1, 1, 1, 0});
  // The factor that the matrix keeps must follow the mask and every kind of change.
  const std::vector<int> mask = {1, 0, 1, 1, 0, 1, 1};
  check(mask);
  a *= 1e-2;
  check(mask);
  // The copy keeps the addend fixed while a changes, so a becomes 51 times itself.
  a.AddScaled(Matrix(a), 50);
  check(mask);
  a.AddToCoef(2, 2, 5);
  check(mask);

  // Unknown 3 is free under this mask, so a negative diagonal there rules out positive
  // definiteness. The failed factor must then be refused as well, and the right side must stay as
  // it was.
  a.SetCoef(3, 3, -1);
  Vector untouched = b;
  EXPECT_EQ(a.Cholesky(factor, mask.data()), QelMathKO);
  EXPECT_EQ(a.SolveCholesky(untouched.data(), mask.data(), &factor), QelMathKO);
  EXPECT_EQ(a.SolveCholesky(untouched.data(), mask.data()), QelMathKO);
  EXPECT_EQ(untouched, b);
}

TEST(Cholesky, MaskedSolveEqualsADenseOne) {
  CheckMaskedSolves(BendingEnergy(QelMathNxNFullSymMatrix(kSize)));
  CheckMaskedSolves(BendingEnergy(QelMathNxNBandSymMatrix(kSize, 3)));
  CheckMaskedSolves(BendingEnergy(QelMathNxNBandSymMatrix(kSize, kSize + 5)));
}

// Sides solved together must be the very numbers of sides solved alone, whatever the mask, and a
// side that is not finite is refused alone.
TEST(Cholesky, BandSidesSolvedTogetherAreThoseSolvedAlone) {
  const auto a = BendingEnergy(QelMathNxNBandSymMatrix(kSize, 3));
  const std::vector<int> mask = {1, 0, 1, 1, 0, 1, 1};
  QelMathNxNBandSymMatrix factor;
  ASSERT_EQ(a.Cholesky(factor, mask.data()), QelMathOK);
  const Vector b = {3, -1, 0.5, 2, -4, 1, 7};
  for (const double last : {-2.5, std::numeric_limits<double>::infinity()}) {
    std::vector<Vector> sides = {b, b, b};
    for (int i = 0; i < kSize; ++i) sides[1][i] = 1 - 2 * b[i] / 3;
    sides[2][kSize - 1] = last;
    // With a null factor, a falls back on the one it keeps. The cast gives both entries the same
    // type, which the braced list needs.
    for (const QelMathNxNBandSymMatrix* given :
         {&factor, static_cast<decltype(&factor)>(nullptr)}) {
      Vector together(3 * kSize);
      for (int i = 0; i < kSize; ++i) {
        // The sides are interleaved: the three values of unknown i lie next to each other from i *
        // 3 on.
        for (int k = 0; k < 3; ++k) together[i * 3 + k] = sides[k][i];
      }
      const QelMathDiagnostic diagnostic =
          a.SolveCholeskyColumns(together.data(), 3, mask.data(), given);
      EXPECT_EQ(diagnostic, std::isfinite(last) ? QelMathOK : QelMathKO);
      for (int k = 0; k < 3; ++k) {
        Vector alone = sides[k];
        a.SolveCholesky(alone.data(), mask.data(), given);
        // This covers the refused side too: its infinity may compare equal, but a NaN in it would
        // fail.
        for (int i = 0; i < kSize; ++i) EXPECT_EQ(together[i * 3 + k], alone[i]) << k << " " << i;
      }
    }
  }
}

TEST(Cholesky, InvertsFullAndBandMatricesAlike) {
  auto full = BendingEnergy(QelMathNxNFullSymMatrix(kSize));
  auto band = BendingEnergy(QelMathNxNBandSymMatrix(kSize, 3));
  // The energy is never negative but vanishes on linear sequences; 0.5 on the diagonal makes it
  // positive definite, so it can be inverted without a mask.
  for (int k = 0; k < kSize; ++k) {
    full.AddToCoef(k, k, 0.5);
    band.AddToCoef(k, k, 0.5);
  }
  QelMathNxNFullSymMatrix inverse, bandInverse;
  ASSERT_EQ(full.InverseCholesky(inverse), QelMathOK);
  ASSERT_EQ(band.InverseCholesky(bandInverse), QelMathOK);
  EXPECT_LT(RelativeGap(full * inverse, test::IdentityMatrix(kSize)), 1e-12);
  EXPECT_LT(RelativeGap(bandInverse, inverse), 1e-12);
  // With 2 in every place the matrix has rank one, so the factorization must fail.
  EXPECT_EQ(QelMathNxNFullSymMatrix(3, 2.0).InverseCholesky(inverse), QelMathKO);

  const Vector x = {3, -1, 0.5, 2, -4, 1, 7};
  Vector byFull(kSize), byBand(kSize);
  full.Multiply(x.data(), byFull.data());
  band.Multiply(x.data(), byBand.data());
  EXPECT_THAT(byBand, Pointwise(DoubleNear(1e-12), byFull));
  EXPECT_EQ(band.Trace(), full.Trace());
}

TEST(BandSymmetricMatrix, OnlyZeroMayBeWrittenOutsideTheBand) {
  QelMathNxNBandSymMatrix a(5, 2);
  // Width 2 means the diagonal and one neighbour, so (0, 2) lies outside the band. Writing 0 there
  // changes nothing and is accepted, while 1 could not be stored.
  a.SetCoef(0, 2, 0);
  EXPECT_EQ(a.GetCoef(4, 0), 0);
  EXPECT_THROW(a.SetCoef(0, 2, 1), QelMathInputError);
  EXPECT_THROW(a.GetCoef(5, 5), QelMathInputError);
}

// The band elimination must pick the pivots of the dense one: the determinants are then equal, and
// so is every test of them against 0.
TEST(BandSymmetricMatrix, DeterminantIsTheDenseOne) {
  test::Random random(11);
  QelMathNxNFullSymMatrix indefinite(kSize);
  for (int i = 0; i < kSize; ++i) {
    for (int j = std::max(0, i - 2); j <= i; ++j) indefinite.SetCoef(i, j, random.Real());
  }
  auto singular = BendingEnergy(QelMathNxNFullSymMatrix(kSize));
  auto regular = singular;
  // Raising both end diagonals removes the singularity: a linear sequence that is zero at both
  // ends is zero everywhere.
  regular.AddToCoef(0, 0, 1);
  regular.AddToCoef(kSize - 1, kSize - 1, 1);
  auto unsupported = regular;  // a pole that nothing bears on
  for (int j = 0; j < kSize; ++j) unsupported.SetCoef(3, j, 0);

  for (const auto* full : {&indefinite, &singular, &regular, &unsupported}) {
    // The conversion finds the width from the coefficients: nonzeros reach two places off the
    // diagonal, which gives 3.
    const QelMathNxNBandSymMatrix band(*full);
    EXPECT_EQ(band.GetBandWidth(), 3);
    for (int i = 0; i < kSize; ++i) {
      for (int j = 0; j < kSize; ++j) ASSERT_EQ(band.GetCoef(i, j), full->GetCoef(i, j));
    }
    EXPECT_EQ(band.Determinant(), full->Determinant());
    // Stored wider than it needs, it is still the same matrix.
    QelMathNxNBandSymMatrix wide(kSize, kSize + 2);
    // Width 9 exceeds the 7 unknowns, so the elimination must cope with slots that lie beyond the
    // matrix.
    wide.AddScaled(band, 1);
    EXPECT_EQ(wide.Determinant(), full->Determinant());
  }
  EXPECT_EQ(QelMathNxNBandSymMatrix(unsupported).Determinant(), 0);
  EXPECT_NE(QelMathNxNBandSymMatrix(regular).Determinant(), 0);
  // A zero matrix still keeps its diagonal, hence width 1, and the determinant of an empty matrix
  // is the empty product, 1.
  EXPECT_EQ(QelMathNxNBandSymMatrix(QelMathNxNFullSymMatrix(4)).GetBandWidth(), 1);
  EXPECT_EQ(QelMathNxNBandSymMatrix(0, 1).Determinant(), 1);
}

TEST(SymmetricMatrix, EigenpairsComeInTheOrderAsked) {
  test::Random random;
  const QelMathMxNMatrix square = test::RandomMatrix(random, 6, 6);
  QelMathNxNFullSymMatrix rankTwo;
  (test::RandomMatrix(random, 2, 6) * 1e-7).TransGramProduct(rankTwo);

  // Covers a general symmetric matrix, one of rank two with coefficients near 1e-14, and one
  // filled with 1, whose eigenvalue 0 occurs five times.
  for (const QelMathNxNFullSymMatrix& a : {QelMathNxNFullSymMatrix(square + square.Transposed()),
                                           rankTwo, QelMathNxNFullSymMatrix(6, 1.0)}) {
    Vector rising(6), falling(6);
    QelMathMxNMatrix vectors;
    ASSERT_EQ(a.EvalEigenVal(0.1, 0, falling.data(), vectors), QelMathOK);
    // The rising order must be asked for last: both calls write to vectors, and the checks below
    // pair its columns with rising.
    ASSERT_EQ(a.EvalEigenVal(0.1, 1, rising.data(), vectors), QelMathOK);
    EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
    EXPECT_EQ(Vector(falling.rbegin(), falling.rend()), rising);
    EXPECT_LT(RelativeGap(a * vectors, vectors * test::DiagonalMatrix(rising)), 1e-14);
    EXPECT_LT(RelativeGap(vectors.Transposed() * vectors, test::IdentityMatrix(6)), 1e-14);
  }
}

}  // namespace
}  // namespace galvorn
