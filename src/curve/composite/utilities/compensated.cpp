/*
 * Sums products while carrying the rounding error along, and builds norms and a curvature vector
 * on those sums. CompensatedSum serves all of them but CompensatedDot, which carries its single
 * error itself. Overflow is met by scaling the vectors and calling again, so no state is kept
 * between calls.
 */
#include "galvorn/curve/composite/compensated.h"

#include <algorithm>
#include <cmath>

// Built without contraction or reassociation (the project's flags): the error terms below vanish
// under either.

namespace galvorn::QelCurvesImprovementUtilities {

// Kahan summation: carry is what the last addition rounded off. terms[0] is read before the loop,
// so count must be at least 1.
double CompensatedSum(const double* terms, int count) {
  double sum = terms[0];
  double carry = 0;
  for (int i = 1; i < count; ++i) {
    const double term = terms[i] - carry;
    const double next = sum + term;
    carry = (next - sum) - term;
    sum = next;
  }
  // Past an overflow, carry is infinite or NaN and the next term makes sum NaN; the plain sum
  // keeps the infinity of terms of one sign.
  if (std::isfinite(sum)) return sum;
  double plain = 0;
  for (int i = 0; i < count; ++i) plain += terms[i];
  return plain;
}

double CompensatedDot(const QelMathVector& a, const QelMathVector& b) {
  const double p0 = a.GetX() * b.GetX();
  const double p1 = a.GetY() * b.GetY();
  const double p2 = a.GetZ() * b.GetZ();
  const double partial = p0 + p1;
  const double carry = (partial - p0) - p1;
  return partial + (p2 - carry);
}

double CompensatedSquareNorm(const QelMathVector& v) {
  const double squares[3] = {v.GetX() * v.GetX(), v.GetY() * v.GetY(), v.GetZ() * v.GetZ()};
  return CompensatedSum(squares, 3);
}

double CompensatedNorm(const QelMathVector& v) {
  const double squared = CompensatedSquareNorm(v);
  const double largest = std::max({std::abs(v.GetX()), std::abs(v.GetY()), std::abs(v.GetZ())});
  if (std::isfinite(squared) || !std::isfinite(largest)) return std::sqrt(squared);
  // Only the squares overflowed: (3e200, 4e200, 0) scales to (0.75, 1, 0), whose norm 1.25 times
  // 4e200 is 5e200.
  return largest * std::sqrt(CompensatedSquareNorm(v * (1 / largest)));
}

int GetCurvatureVector(const QelMathVector& first, const QelMathVector& second,
                       QelMathVector& curvature) {
  const double largest =
      std::max({std::abs(first.GetX()), std::abs(first.GetY()), std::abs(first.GetZ())});
  // |D1|^4 overflows from some 1e77 on. K does not change with the parameter's speed, so the
  // derivatives of the parameter t / m, D1 / m and D2 / m^2, give it where the plain ones cannot.
  if (largest > 1e70 && std::isfinite(largest)) {
    const double m = 1 / largest;
    return GetCurvatureVector(first * m, second * m * m, curvature);
  }
  const double a = first.GetX(), b = first.GetY(), c = first.GetZ();
  const double p = second.GetX(), q = second.GetY(), r = second.GetZ();
  const double squares[3] = {a * a, b * b, c * c};
  const double s = CompensatedSum(squares, 3);
  const double n = s * s;  // |D1|^4
  // Catches NaN and underflow as well: a length of 1e-90 gives n = 0. curvature stays untouched
  // whenever 1 is returned.
  if (!(n > 0)) return 1;

  const double aa = a * a / n, bb = b * b / n, cc = c * c / n;
  const double ab = a * b / n, ac = a * c / n, bc = b * c / n;
  // (D1 x D2) x D1 written out, with the terms that cancel, such as a*a*p, already removed.
  const double x[4] = {cc * p, -(ac * r), -(ab * q), bb * p};
  const double y[4] = {-(bc * r), cc * q, aa * q, -(ab * p)};
  const double z[4] = {bb * r, -(bc * q), aa * r, -(ac * p)};
  const QelMathVector k(CompensatedSum(x, 4), CompensatedSum(y, 4), CompensatedSum(z, 4));
  if (!std::isfinite(k.GetX()) || !std::isfinite(k.GetY()) || !std::isfinite(k.GetZ())) return 1;
  curvature = k;
  return 0;
}

}  // namespace galvorn::QelCurvesImprovementUtilities
