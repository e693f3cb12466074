#pragma once

#include <array>

#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {

/// A function's value and its derivative.
struct ValueAndSlope {
  double value;
  double slope;
};

/// The root of `function` (double -> ValueAndSlope) in [low, high], over which it changes sign
/// upwards (`rising`) or downwards. Newton steps from the guess, and bisection where one would
/// leave the bracket or gains too little. It stops at a step within `precision` or rounding.
template <class Function>
double SolveInBracket(const Function& function, double low, double high, bool rising, double guess,
                      double precision = 0) {
  constexpr int kMaxSteps = 100;
  double x = std::clamp(guess, low, high);
  double lastStep = kUnbounded;
  double stepBefore = kUnbounded;
  for (int i = 0; i < kMaxSteps; ++i) {
    const ValueAndSlope at = function(x);
    if (at.value == 0) return x;
    ((at.value < 0) == rising ? low : high) = x;

    double next = x - at.value / at.slope;
    const bool isGoodStep = next >= low && next <= high && std::abs(next - x) <= 0.5 * stepBefore;
    if (!isGoodStep) next = 0.5 * (low + high);
    stepBefore = lastStep;
    lastStep = std::abs(next - x);
    x = next;
    if (lastStep <= precision + 2 * kEpsilon * std::abs(x)) break;
  }
  return x;
}

/// The highest degree of a polynomial in Bernstein form.
inline constexpr int kMaxBernsteinDegree = 47;

/// C(n, k) and its inverse for 0 <= k <= n <= `kMaxBernsteinDegree`: row n of each table.
const double* Binomials(int n);
const double* InverseBinomials(int n);

/// A polynomial on [0, 1] by its coefficients on the Bernstein basis.
struct BernsteinPolynomial {
  int degree;
  std::array<double, kMaxBernsteinDegree + 1> coefficients;
};

/// The places where a polynomial changes sign, rising. A null value counts as positive.
struct SignChanges {
  struct Root {
    double ratio;  ///< in [0, 1]
    bool rising;
  };

  int count = 0;
  std::array<Root, kMaxBernsteinDegree> roots;

  const Root* begin() const { return roots.data(); }
  const Root* end() const { return roots.data() + count; }
};

/// Isolates the roots by subdivision and solves each. A root that only touches is not found.
SignChanges FindSignChanges(const BernsteinPolynomial& polynomial);

}  // namespace galvorn::analysis
