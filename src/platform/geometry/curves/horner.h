#pragma once

namespace galvorn::curves {

/// The value and the derivatives up to `Order` of a polynomial with `Width` components, by
/// Horner's rule. Coefficients rise, `Width` doubles each; so do the `Order` + 1 rows written.
/// A `KnownDegree` above 0 replaces `degree`, so that the loops unroll; the sums are the same.
template <int Order, int Width, int KnownDegree = 0>
inline void EvalByHorner(int degree, const double* coefficients, double x, double* rows) {
  if constexpr (KnownDegree > 0) degree = KnownDegree;
  // sums[k] accumulates derivative k over k!. The loops are unrolled so that it lives in registers.
  double sums[Order + 1][Width] = {};
  const auto absorb = [&](int power, int highestBegun) {
#pragma GCC unroll 4
    for (int c = 0; c < Width; ++c) {
#pragma GCC unroll 4
      for (int k = Order; k >= 0; --k) {
        const double term = k > 0 ? sums[k - 1][c] : coefficients[power * Width + c];
        if (k <= highestBegun) sums[k][c] = sums[k][c] * x + term;
        if (k == highestBegun + 1) sums[k][c] = term;
      }
    }
  };

  // Each of the leading coefficients begins one more sum; this spares the products by 0.
#pragma GCC unroll 4
  for (int k = 0; k <= Order; ++k) {
    if (k <= degree) absorb(degree - k, k - 1);
  }
#pragma GCC unroll 8
  for (int power = degree - Order - 1; power >= 0; --power) absorb(power, Order);

  constexpr double kFactorials[] = {1, 1, 2, 6};
#pragma GCC unroll 4
  for (int k = 0; k <= Order; ++k) {
#pragma GCC unroll 4
    for (int c = 0; c < Width; ++c) rows[k * Width + c] = sums[k][c] * kFactorials[k];
  }
}

/// The same for an order from 0 to 3. Cubics and quintics, which most operators make, unroll.
template <int Width, int KnownDegree = 0>
inline void EvalByHorner(int order, int degree, const double* coefficients, double x,
                         double* rows) {
  if constexpr (KnownDegree == 0) {
    if (degree == 3) return EvalByHorner<Width, 3>(order, degree, coefficients, x, rows);
    if (degree == 5) return EvalByHorner<Width, 5>(order, degree, coefficients, x, rows);
  }
  switch (order) {
    case 0:
      return EvalByHorner<0, Width, KnownDegree>(degree, coefficients, x, rows);
    case 1:
      return EvalByHorner<1, Width, KnownDegree>(degree, coefficients, x, rows);
    case 2:
      return EvalByHorner<2, Width, KnownDegree>(degree, coefficients, x, rows);
    default:
      return EvalByHorner<3, Width, KnownDegree>(degree, coefficients, x, rows);
  }
}

}  // namespace galvorn::curves
