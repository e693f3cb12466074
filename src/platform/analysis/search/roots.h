#pragma once

#include <array>

#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {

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
