/*
 * Builds the random, diagonal and identity matrices that the matrix tests share, and measures how
 * far a result lies from its expected value.
 */
#pragma once

#include <cmath>
#include <vector>

#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "support/random.h"

namespace galvorn::test {

inline QelMathMxNMatrix RandomMatrix(Random& random, int rows, int columns) {
  QelMathMxNMatrix a(rows, columns);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) a.SetCoef(i, j, random.Real());
  }
  return a;
}

inline QelMathMxNMatrix DiagonalMatrix(const std::vector<double>& values) {
  const int size = static_cast<int>(values.size());
  QelMathMxNMatrix a(size, size);
  for (int k = 0; k < size; ++k) a.SetCoef(k, k, values[k]);
  return a;
}

inline QelMathMxNMatrix IdentityMatrix(int size) {
  return DiagonalMatrix(std::vector<double>(size, 1));
}

/// |a - expected| / |expected| in the Frobenius norm; NaN when a holds one.
inline double RelativeGap(const QelMathMxNMatrix& a, const QelMathMxNMatrix& expected) {
  // The trace of m^T m is the sum of the squares of all coefficients.
  const auto norm = [](const QelMathMxNMatrix& m) {
    return std::sqrt((m.Transposed() * m).Trace());
  };
  const double gap = norm(a - expected);
  // Testing the gap first makes two zero matrices agree, where 0 / 0 would give NaN.
  return gap == 0 ? 0 : gap / norm(expected);
}

}  // namespace galvorn::test
