#pragma once

/// The sums of Horner's rule on rising coefficients c[0..degree] at t, shared by the polynomial's
/// own evaluations and the searches that read a polynomial in line, so that both give the same
/// bits.

namespace galvorn::numerics {

/// p(t).
inline double HornerValue(const double* c, int degree, double t) {
  double sum = c[degree];
  for (int i = degree - 1; i >= 0; --i) sum = sum * t + c[i];
  return sum;
}

/// p(t) in jet[0] and p'(t) in jet[1], by the two sums side by side.
inline void HornerValueAndSlope(const double* c, int degree, double t, double* jet) {
  double value = c[degree], slope = 0.0;
  for (int i = degree - 1; i >= 0; --i) {
    slope = slope * t + value;
    value = value * t + c[i];
  }
  jet[0] = value;
  jet[1] = slope;
}

/// `HornerValue` for a degree known at compile time, the sums unrolled in the same order.
template <int Degree>
inline double HornerValueOfDegree(const double* c, double t) {
  double sum = c[Degree];
#pragma GCC unroll 16
  for (int i = Degree - 1; i >= 0; --i) sum = sum * t + c[i];
  return sum;
}

/// `HornerValueAndSlope` for a degree known at compile time, the sums unrolled in the same order.
template <int Degree>
inline void HornerValueAndSlopeOfDegree(const double* c, double t, double* jet) {
  double value = c[Degree], slope = 0.0;
#pragma GCC unroll 16
  for (int i = Degree - 1; i >= 0; --i) {
    slope = slope * t + value;
    value = value * t + c[i];
  }
  jet[0] = value;
  jet[1] = slope;
}

}  // namespace galvorn::numerics
