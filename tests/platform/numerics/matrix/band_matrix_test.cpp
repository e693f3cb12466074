/*
 * Checks weighted least-squares fits on a band matrix whose columns are conditions and whose rows
 * are unknown poles. Build fills the matrix, makes the first four conditions exact and forms the
 * Gram matrix. TransMultiply then turns data into right sides, gram.Solve overwrites them with
 * poles, and Multiply evaluates the conditions on those poles. DenseSolution gives the reference
 * through a separate dense system. A BandFit test must call Build first, since later steps read
 * the matrices, weights and data it leaves in the fixture.
 */
#include "galvorn/platform/numerics/matrix/band_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "platform/numerics/matrix/matrix_fixtures.h"
#include "support/matchers.h"

namespace galvorn {
namespace {

void Resize(QelMathMxNBandMatrix& a, int columns, int rows, int band) {
  int capacity = 0;
  a.Reset(1, 0, band);
  a.SetRowSize(rows, band, capacity);
  if (capacity < columns) a.SetMaxColSize(columns);
  a.SetColSize(columns);
}

// Coefficients lie column after column, and slot s of a column belongs to row start + s. Resizing
// the copied list pads it with zeros: with band 4, {-3, 3} is stored as -3, 3, 0, 0.
void SetColumn(QelMathMxNBandMatrix& a, int column, int start, std::vector<double> values) {
  values.resize(a.GetBandWidth());
  a.GetColStarts()[column] = start;
  std::copy(values.begin(), values.end(), a.GetCoef() + column * a.GetBandWidth());
}

/// A weighted fit whose first four conditions hold the two ends of a curve and its end derivatives.
class BandFit : public testing::Test {
 protected:
  static constexpr int kEndConditions = 4;

  void Build(int rows, int band) {
    const int columns = 4 * rows;
    Resize(a, columns, rows, band);
    SetColumn(a, 0, 0, {1});
    SetColumn(a, 1, rows - 1, {1, std::nan("")});  // a slot past the last row is never read
    // This condition reads 3 * (pole 1 - pole 0), and the next one 5 * (last pole - the one before
    // it).
    SetColumn(a, 2, 0, {-3, 3});
    SetColumn(a, 3, rows - 2, {-5, 5});
    for (int j = kEndConditions; j < columns; ++j) {
      std::vector<double> values(band);
      for (double& value : values) value = random.Real();
      // The start cycles through 0 to rows - band, which keeps the whole band inside the matrix: 9
      // rows and band 4 give starts 0 to 5.
      SetColumn(a, j, j % (rows - band + 1), values);
    }

    weights.resize(columns);
    for (double& weight : weights) weight = random.Real(0.1, 10);
    std::vector<int> mask(rows, 1);
    // A 0 marks an unknown left to the end conditions, two at each end. With three rows, both ends
    // claim the middle one.
    mask[0] = mask[1] = mask[rows - 2] = mask[rows - 1] = 0;
    const int ends[] = {0, 1, 2, 3};
    a.SetRowWeights(weights.data());
    a.IdentifyConstraints(mask.data(), ends, kEndConditions);
    a.TransGramProduct(gram, 1.0, 0, -1);

    data.SetNumberOfElements(columns);
    for (QelMathPoint& point : data.GetElements()) point = random.Point();
  }

  /// The same fit by Lagrange multipliers, in one dense system.
  QelMathSetOfPoints DenseSolution() const {
    const int rows = a.GetNumberOfRows(), columns = a.GetNumberOfColumns();
    QelMathMxNMatrix dense(rows, columns);
    for (int k = 0; k < rows * columns; ++k) {
      dense.SetCoef(k / columns, k % columns, a.GetCoef(k / columns, k % columns));
    }
    const QelMathMxNMatrix weighted = dense * test::DiagonalMatrix(weights);
    const QelMathMxNMatrix ends = dense.Extract(0, rows - 1, 0, kEndConditions - 1);
    // The blocks are [A W A^T, C; C^T, 0], where C holds the four end columns. The bottom rows
    // force the end conditions, and the last four unknowns are the multipliers.
    QelMathNxNMatrix system(rows + kEndConditions);
    system.SetSubMatrix(weighted * dense.Transposed(), 0, 0);
    system.SetSubMatrix(ends, 0, rows);
    system.SetSubMatrix(ends.Transposed(), rows, 0);

    const auto values = QelMathMxNFullMatrix(3, columns, data.GetCoords()).Transposed();
    QelMathMxNMatrix right(rows + kEndConditions, 3);
    right.SetSubMatrix(weighted * values, 0, 0);
    right.SetSubMatrix(values.Extract(0, kEndConditions - 1, 0, 2), rows, 0);
    QelMathSetOfPoints solution(rows + kEndConditions);
    EXPECT_EQ(system.Solve(right.GetCoefs().data(), solution.GetCoords(), 3), QelMathOK);
    solution.SetNumberOfElements(rows);
    return solution;
  }

  /// Two curves: the data, and the data times -2.
  QelMathGridOfPoints DataGrid(int direction) const {
    const int count = data.GetNumberOfElements();
    QelMathGridOfPoints grid(direction == 1 ? count : 2, direction == 1 ? 2 : count);
    for (int j = 0; j < count; ++j) {
      At(grid, direction, 0, j) = data[j];
      At(grid, direction, 1, j) = data[j] * -2;
    }
    return grid;
  }

  static QelMathPoint& At(QelMathGridOfPoints& grid, int direction, int curve, int entry) {
    return direction == 1 ? grid(entry, curve) : grid(curve, entry);
  }

  test::Random random;
  QelMathMxNBandMatrix a, gram;
  std::vector<double> weights;
  QelMathSetOfPoints data;
};

TEST_F(BandFit, EqualsTheLagrangeSolutionOnOneReusedMatrix) {
  // The fits go from 36 conditions to 16, 56 and 24, so values left over from a larger fit would
  // show in the next one.
  const int sizes[][2] = {{9, 4}, {4, 4}, {14, 6}, {6, 3}};
  for (const auto& [rows, band] : sizes) {
    Build(rows, band);
    const QelMathSetOfPoints expected = DenseSolution();
    QelMathSetOfPoints poles, strided(rows), fitted;
    a.TransMultiply(data, poles);
    // Offset 3 and step 6 pick the second curve out of points stored in pairs. The temporary grid
    // lives until the end of this statement, so its pointer stays valid during the call.
    a.TransMultiply(DataGrid(1).GetCoords() + 3, strided.GetCoords(), 3, 1, 1, 6);
    ASSERT_EQ(gram.Solve(poles), 1);
    ASSERT_EQ(gram.Solve(strided.GetCoords(), 3), 1);
    for (int i = 0; i < rows; ++i) {
      EXPECT_THAT(poles[i], IsNear(expected[i], 1e-10));
      EXPECT_THAT(strided[i], IsNear(expected[i] * -2, 1e-10));
    }
    EXPECT_EQ(poles[0], data[0]);
    a.Multiply(poles, fitted);
    for (int j = 0; j < kEndConditions; ++j) EXPECT_THAT(fitted[j], IsNear(data[j], 1e-12));
  }
}

TEST_F(BandFit, FitsGridsInPlaceInBothDirections) {
  Build(8, 4);
  const QelMathSetOfPoints expected = DenseSolution();
  for (const int direction : {1, 2}) {
    QelMathGridOfPoints grid = DataGrid(direction);
    a.TransMultiply(grid, direction, 1);
    ASSERT_EQ(gram.Solve(grid, direction), 1);
    for (int i = 0; i < 8; ++i) {
      EXPECT_THAT(At(grid, direction, 0, i), IsNear(expected[i], 1e-10));
      EXPECT_THAT(At(grid, direction, 1, i), IsNear(expected[i] * -2, 1e-10));
    }
    // Evaluates two conditions starting at condition 2, the end derivatives, so two curves leave 4
    // points in the grid.
    a.Multiply(grid, grid, direction, 2, 2);
    EXPECT_EQ(grid.GetNumberOfRows() * grid.GetNumberOfColumns(), 4);
    EXPECT_THAT(At(grid, direction, 1, 0), IsNear(data[2] * -2, 1e-12));
    EXPECT_THAT(At(grid, direction, 0, 1), IsNear(data[3], 1e-12));
  }
}

TEST_F(BandFit, TooFewPolesKeepTheEndPointsAndShareTheDerivatives) {
  QelMathSetOfPoints poles;
  Build(2, 2);
  a.TransMultiply(data, poles);
  ASSERT_EQ(gram.Solve(poles), 1);
  EXPECT_THAT(poles[0], IsNear(data[0], 1e-14));
  EXPECT_THAT(poles[1], IsNear(data[1], 1e-14));

  Build(3, 3);
  a.TransMultiply(data, poles);
  ASSERT_EQ(gram.Solve(poles), 1);
  // 3 * (P1 - P0) = D gives P1 = P0 + D / 3, and 5 * (P2 - P1) = E gives P1 = P2 - E / 5. The
  // middle pole is their plain mean whatever the random weights: 1 and 3 give 2.
  const QelMathPoint fromStart = data[0] + data[2] / 3, fromEnd = data[1] + data[3] / -5;
  EXPECT_THAT(poles[0], IsNear(data[0], 1e-14));
  EXPECT_THAT(poles[1], IsNear(Midpoint(fromStart, fromEnd), 1e-13));
  EXPECT_THAT(poles[2], IsNear(data[1], 1e-14));
}

TEST(BandMatrix, UnknownWithoutAConditionFailsTheSolve) {
  QelMathMxNBandMatrix a(3, 3, 2), gram;
  // Every column starts at row 0 and spans two rows, so no condition bears on unknown 2.
  for (int j = 0; j < 3; ++j) SetColumn(a, j, 0, {1.0 + j, 2});
  double x[] = {1, 2, 3};
  a.TransGramProduct(gram);
  EXPECT_EQ(gram.Solve(x), 0);
  EXPECT_EQ(x[0], 1);

  int capacity = 0;
  a.SetRowSize(3, 0, capacity);
  a.TransGramProduct(gram);
  EXPECT_EQ(gram.Solve(x), 0);
  EXPECT_THROW(a.Solve(x), QelMathInputError);
}

TEST(BandMatrix, SymmetricLayoutHasTheDiagonalLast) {
  QelMathMxNBandMatrix gram(3, 2);
  // Each column stores its off-diagonal slot, then its diagonal, and the leading 0 lies outside
  // the matrix. The rows are (4, 1, 0), (1, 5, 2) and (0, 2, 6), so the second product is 1 + 10 +
  // 6 = 17.
  const double stored[] = {0, 4, 1, 5, 2, 6}, x[] = {1, 2, 3};
  std::copy(std::begin(stored), std::end(stored), gram.GetCoef());
  double b[3];
  gram.Multiply(x, b);
  EXPECT_THAT(b, testing::ElementsAre(6, 17, 22));
  ASSERT_EQ(gram.Solve(b), 1);
  EXPECT_THAT(b, testing::Pointwise(testing::DoubleNear(1e-14), x));
  // Writes the first diagonal through the raw pointer after a successful solve, so a result kept
  // from that solve would hide the change.
  gram.GetCoef()[1] = -4;
  EXPECT_EQ(gram.Solve(b), 0);
}

}  // namespace
}  // namespace galvorn
