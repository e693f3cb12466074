#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

// Small loops on arrays of doubles, shared by the matrix algorithms.

namespace galvorn::matrix {

/// The spacing of doubles at 1.
inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

inline double Dot(const double* a, const double* b, int count) {
  double sum = 0;
  for (int k = 0; k < count; ++k) sum += a[k] * b[k];
  return sum;
}

/// y += factor * x.
inline void AddMultiple(double* y, double factor, const double* x, int count) {
  for (int k = 0; k < count; ++k) y[k] += factor * x[k];
}

inline bool AreFinite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

/// The largest absolute value; 0 when there is none.
inline double LargestSize(std::span<const double> values) {
  double largest = 0;
  for (const double value : values) largest = std::max(largest, std::abs(value));
  return largest;
}

/// The plane rotation (a, b) -> (c a - s b, s a + c b) of the Jacobi methods.
struct JacobiRotation {
  double tangent;
  double cosine;
  double sine;

  /// The smaller rotation that makes the symmetric matrix (app apq; apq aqq) diagonal.
  JacobiRotation(double app, double aqq, double apq) {
    const double zeta = (aqq - app) / (2 * apq);
    tangent = std::copysign(1.0, zeta) / (std::abs(zeta) + std::hypot(1.0, zeta));
    cosine = 1 / std::sqrt(1 + tangent * tangent);
    sine = cosine * tangent;
  }

  void Apply(double* a, double* b, int count) const {
    for (int k = 0; k < count; ++k) {
      const double former = a[k];
      a[k] = cosine * former - sine * b[k];
      b[k] = sine * former + cosine * b[k];
    }
  }
};

}  // namespace galvorn::matrix
