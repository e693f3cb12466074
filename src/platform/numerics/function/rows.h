#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

/// Arithmetic on points of any dimension.

namespace galvorn::numerics {

using Row = std::vector<double>;

inline double Dot(const Row& a, const Row& b) {
  return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

inline double Norm(const Row& a) { return std::sqrt(Dot(a, a)); }

/// a + factor b.
inline Row Moved(Row a, double factor, const Row& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += factor * b[i];
  return a;
}

inline Row Scaled(Row a, double factor) {
  for (double& value : a) value *= factor;
  return a;
}

/// The unit copy; a null row stays null.
inline Row Normalized(const Row& a) {
  const double norm = Norm(a);
  return norm > 0.0 ? Scaled(a, 1.0 / norm) : a;
}

inline double Distance(const Row& a, const Row& b) { return Norm(Moved(a, -1.0, b)); }

inline bool IsFinite(const Row& a) {
  return std::all_of(a.begin(), a.end(), [](double value) { return std::isfinite(value); });
}

/// The largest squared norm over the groups of three of coordinate(0) to coordinate(count - 1).
template <class Coordinate>
double LargestSquared3DNorm(int count, const Coordinate& coordinate) {
  double largest = 0.0;
  for (int first = 0; first < count; first += 3) {
    double sum = 0.0;
    for (int i = first; i < std::min(first + 3, count); ++i) {
      const double value = coordinate(i);
      sum += value * value;
    }
    largest = std::max(largest, sum);
  }
  return largest;
}

/// Its root.
template <class Coordinate>
double Largest3DNorm(int count, const Coordinate& coordinate) {
  return std::sqrt(LargestSquared3DNorm(count, coordinate));
}

}  // namespace galvorn::numerics
