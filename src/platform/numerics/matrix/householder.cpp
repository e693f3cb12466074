#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "platform/numerics/matrix/arrays.h"

namespace galvorn {
namespace {

/// The part of a row-major matrix from a diagonal entry rightwards and downwards.
struct Corner {
  double* origin;
  std::ptrdiff_t rowStep;
  int rows;
  int columns;

  double* Row(int i) const { return origin + i * rowStep; }
};

/// Turns the first column into its diagonal entry of R over the vector of its reflection, and
/// answers beta.
double MakeReflection(const Corner& corner) {
  double squareNorm = 0;
  for (int i = 0; i < corner.rows; ++i) squareNorm += corner.Row(i)[0] * corner.Row(i)[0];
  if (squareNorm == 0) return 0;

  // The sign opposite to the head avoids a cancellation.
  const double head = *corner.origin;
  const double diagonal = -std::copysign(std::sqrt(squareNorm), head);
  for (int i = 1; i < corner.rows; ++i) corner.Row(i)[0] /= head - diagonal;
  *corner.origin = diagonal;
  return (diagonal - head) / diagonal;
}

/// Applies that reflection to the other columns, row by row as they are stored.
void Reflect(const Corner& corner, double beta, std::vector<double>& products) {
  const int count = corner.columns - 1;
  const auto vector = [&](int i) { return i == 0 ? 1 : corner.Row(i)[0]; };
  products.assign(count, 0.0);
  for (int i = 0; i < corner.rows; ++i) {
    matrix::AddMultiple(products.data(), vector(i), corner.Row(i) + 1, count);
  }
  for (int i = 0; i < corner.rows; ++i) {
    matrix::AddMultiple(corner.Row(i) + 1, -beta * vector(i), products.data(), count);
  }
}

}  // namespace

QelMathDiagnostic QelMathMxNMatrix::QRFactorization(double* beta) {
  const int steps = std::min(_Rows, _Columns);
  std::fill_n(beta, steps, 0.0);
  if (!matrix::AreFinite(_Coefs)) return QelMathKO;

  std::vector<double> products;
  for (int k = 0; k < steps; ++k) {
    const Corner corner{&_Coefs[Position(k, k)], _Columns, _Rows - k, _Columns - k};
    beta[k] = MakeReflection(corner);
    Reflect(corner, beta[k], products);
  }
  OnRewritten();
  return QelMathOK;
}

}  // namespace galvorn
