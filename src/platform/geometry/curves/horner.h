#pragma once

namespace galvorn::curves {

/// The value and the derivatives up to `Order` of a polynomial with `Width` components, by
/// Horner's rule. Coefficients rise, `Width` doubles each; so do the `Order` + 1 rows written.
template <int Order, int Width>
inline void EvalByHorner(int degree, const double* coefficients, double x, double* rows) {
  // sums[k] accumulates derivative k over k!. The loops are unrolled so that it lives in registers.
  double sums[Order + 1][Width] = {};
#pragma GCC unroll 4
  for (int c = 0; c < Width; ++c) sums[0][c] = coefficients[degree * Width + c];

  for (int power = degree - 1; power >= 0; --power) {
#pragma GCC unroll 4
    for (int c = 0; c < Width; ++c) {
#pragma GCC unroll 3
      for (int k = Order; k >= 1; --k) sums[k][c] = sums[k][c] * x + sums[k - 1][c];
      sums[0][c] = sums[0][c] * x + coefficients[power * Width + c];
    }
  }

  constexpr double kFactorials[] = {1, 1, 2, 6};
#pragma GCC unroll 4
  for (int k = 0; k <= Order; ++k) {
#pragma GCC unroll 4
    for (int c = 0; c < Width; ++c) rows[k * Width + c] = sums[k][c] * kFactorials[k];
  }
}

/// The same for an order from 0 to 3.
template <int Width>
inline void EvalByHorner(int order, int degree, const double* coefficients, double x,
                         double* rows) {
  switch (order) {
    case 0:
      return EvalByHorner<0, Width>(degree, coefficients, x, rows);
    case 1:
      return EvalByHorner<1, Width>(degree, coefficients, x, rows);
    case 2:
      return EvalByHorner<2, Width>(degree, coefficients, x, rows);
    default:
      return EvalByHorner<3, Width>(degree, coefficients, x, rows);
  }
}

}  // namespace galvorn::curves
