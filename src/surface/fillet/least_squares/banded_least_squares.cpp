/*
 * Reduces a banded least-squares system to a triangle, one block of rows at a time, and solves
 * that triangle. AccumulateBand lines a new block up with the triangle and calls
 * ConstructApplyHouseholder for each column; SolveBand then substitutes through the result. The
 * matrix, the pivot row in State and the next free row IR belong to the caller and must pass
 * unchanged from one accumulation to the next, with JT not decreasing. SolveBand needs the final
 * pivot row to find the diagonals.
 */
#include "surface/fillet/least_squares/banded_least_squares.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace galvorn {
namespace {

/// Element (row, column) of a column-major matrix, both from 1.
inline double& At(double* g, int rowCapacity, int row, int column) {
  return g[static_cast<long>(column - 1) * rowCapacity + (row - 1)];
}
inline double At(const double* g, int rowCapacity, int row, int column) {
  return g[static_cast<long>(column - 1) * rowCapacity + (row - 1)];
}

}  // namespace

int QelFrFFSBandedLeastSquares::ConstructApplyHouseholder(int mode, int pivot, int first, int end,
                                                          double* u, int uStride, double& up,
                                                          double* c, int cElementStride,
                                                          int cVectorStride, int vectorCount,
                                                          double tolerance) const {
  if (!u || !c || pivot < 0 || pivot >= first || first > end) return -1;
  double& pivotValue = u[pivot * uStride];
  if (mode == 2) {
    if (std::fabs(pivotValue) < tolerance) return -1;
  } else {
    // Dividing by the largest element keeps the squares from overflowing or underflowing.
    double largest = std::fabs(pivotValue);
    for (int i = first; i < end; ++i) largest = std::max(largest, std::fabs(u[i * uStride]));
    if (tolerance > largest) return 1;
    const double scaled = pivotValue / largest;
    double sum = scaled * scaled;
    for (int i = first; i < end; ++i) {
      const double value = u[i * uStride] / largest;
      sum += value * value;
    }
    double norm = largest * std::sqrt(sum);
    // The norm takes the sign opposite to the pivot, so the subtraction below cannot cancel. For u
    // = (3, 4) the norm is -5, `up` is 8 and the pivot becomes -5; the 4 stays in place as part of
    // the reflection vector.
    if (pivotValue > 0) norm = -norm;
    up = pivotValue - norm;
    pivotValue = norm;
  }
  if (vectorCount < 1) return 0;
  const double product = up * pivotValue;
  if (std::fabs(product) < tolerance * tolerance) return -1;
  // Continuing with u = (3, 4) and the vector (3, 4): the sum is 3 * 8 + 4 * 4 = 40, divided by
  // the product -40 it is -1, and the vector becomes (3 - 8, 4 - 4) = (-5, 0).
  for (int v = 0; v < vectorCount; ++v) {
    double* vector = c + static_cast<long>(v) * cVectorStride;
    double sum = vector[pivot * cElementStride] * up;
    for (int i = first; i < end; ++i) sum += vector[i * cElementStride] * u[i * uStride];
    if (std::fabs(sum) < tolerance) continue;
    sum /= product;
    vector[pivot * cElementStride] += sum * up;
    for (int i = first; i < end; ++i) vector[i * cElementStride] += sum * u[i * uStride];
  }
  return 0;
}

int QelFrFFSBandedLeastSquares::AccumulateBand(double tolerance, double* g, int rowCapacity,
                                               int bandWidth, int rightHandSides, int rowCount,
                                               State& state, int& ir, int jt) const {
  if (!g || rowCount < 1) return 0;
  const int columns = bandWidth + rightHandSides;
  int& ip = state.ip;
  if (jt != ip) {
    if (jt > ir) {
      // The new rows move down to row JT; the rows they leave are cleared.
      for (int r = 1; r <= rowCount; ++r) {
        // The last row moves first, because the old and new places can overlap.
        for (int column = 1; column <= columns; ++column) {
          At(g, rowCapacity, jt + rowCount - r, column) =
              At(g, rowCapacity, ir + rowCount - r, column);
        }
      }
      for (int row = ir; row < jt; ++row) {
        for (int column = 1; column <= columns; ++column) At(g, rowCapacity, row, column) = 0;
      }
      ir = jt;
    }
    // The rows of the triangle below IP shift their band left by the advance of the pivot block;
    // right-hand sides stay in place.
    const int shiftedRows = std::min(bandWidth - 1, ir - ip - 1);
    for (int l = 1; l <= shiftedRows; ++l) {
      const int shift = std::min(l, jt - ip);
      // Columns go upwards because each write lands on a column already read. For band width 4 and
      // an advance of 1, row IP + 1 moves columns 2 to 4 into 1 to 3 and clears column 4.
      for (int column = l + 1; column <= bandWidth; ++column) {
        At(g, rowCapacity, ip + l, column - shift) = At(g, rowCapacity, ip + l, column);
      }
      for (int c = 1; c <= shift; ++c) At(g, rowCapacity, ip + l, bandWidth + 1 - c) = 0;
    }
    ip = jt;
  }
  const int height = ir + rowCount - ip;
  const int reflections = std::min(bandWidth + 1, height);
  for (int i = 1; i <= reflections; ++i) {
    double up = 0;
    double* column = &At(g, rowCapacity, ip, i);
    double* next = &At(g, rowCapacity, ip, i + 1);
    // Old triangle rows between the pivot and the first new row count as zero in this column and
    // are skipped. The answer is not used: a column below the tolerance keeps its small diagonal,
    // which SolveBand tests.
    ConstructApplyHouseholder(1, i - 1, std::max(i + 1, ir - ip + 1) - 1, height, column, 1, up,
                              next, 1, rowCapacity, columns - i, tolerance);
  }
  // At most bandWidth + 1 rows are kept from IP on; the next block overwrites those after them.
  ir = ip + reflections;
  if (reflections < bandWidth + 1) return 0;
  // The last kept row lies wholly below the triangle, where the reflections left their vectors
  // instead of zeros, so its band is cleared.
  for (int column = 1; column <= bandWidth; ++column) At(g, rowCapacity, ir - 1, column) = 0;
  return 0;
}

int QelFrFFSBandedLeastSquares::SolveBand(const double* g, int rowCapacity, int bandWidth, int ip,
                                          int unknownCount, int rightHandSides, double* x,
                                          double tolerance, int mode) const {
  if (!g || !x || rightHandSides < 1) return 1;
  if (mode != 1 && mode != 2 && mode != 3) return 1;
  std::vector<double> sums(rightHandSides);
  const int n = unknownCount;
  auto value = [&](int unknown, int k) -> double& {
    return x[static_cast<long>(unknown - 1) * rightHandSides + k];
  };

  if (mode == 2) {
    int result = 0;
    for (int j = 1; j <= n; ++j) {
      std::fill(sums.begin(), sums.end(), 0.0);
      for (int i = std::max(1, j - bandWidth + 1); i < j; ++i) {
        // Row i of the triangle is column i of its transpose; the extra offset follows the rows
        // after IP, whose band no longer starts at their own diagonal.
        const double coefficient = At(g, rowCapacity, i, j - i + 1 + std::max(0, i - ip));
        for (int k = 0; k < rightHandSides; ++k) sums[k] += value(i, k) * coefficient;
      }
      const double diagonal = At(g, rowCapacity, j, std::max(0, j - ip) + 1);
      if (std::fabs(diagonal) < tolerance) {
        result = -1;
        continue;
      }
      for (int k = 0; k < rightHandSides; ++k) value(j, k) = (value(j, k) - sums[k]) / diagonal;
    }
    return result;
  }

  if (mode == 1) {
    for (int j = 1; j <= n; ++j) {
      for (int k = 0; k < rightHandSides; ++k)
        value(j, k) = At(g, rowCapacity, j, bandWidth + 1 + k);
    }
  }
  // Mode 1 falls through to here with X just filled, so modes 1 and 3 share the loop. It runs from
  // the last unknown up, as each row needs the later unknowns already solved.
  for (int i = n; i >= 1; --i) {
    const int shift = std::max(0, i - ip);
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int c = 2; c <= std::min(n + 1 - i, bandWidth); ++c) {
      const double coefficient = At(g, rowCapacity, i, c + shift);
      for (int k = 0; k < rightHandSides; ++k) sums[k] += coefficient * value(i - 1 + c, k);
    }
    const double diagonal = At(g, rowCapacity, i, shift + 1);
    if (std::fabs(diagonal) < tolerance) return -1;
    for (int k = 0; k < rightHandSides; ++k) value(i, k) = (value(i, k) - sums[k]) / diagonal;
  }
  return 0;
}

}  // namespace galvorn
