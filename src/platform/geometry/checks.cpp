#include "galvorn/platform/geometry/checks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/base/error.h"

namespace galvorn::geometry_checks {

void RaiseBadValue(const char* what) { throw QelGeometricObjectsInputError(kBadValue, what); }

void RaiseNullOperand(const char* what) { throw QelGeometricObjectsInputError(kNullOperand, what); }

void RequireFinite(std::span<const double> values, const char* what) {
  for (double value : values) Require(std::isfinite(value), what);
}

void RequireFinite(std::initializer_list<double> values, const char* what) {
  RequireFinite(std::span<const double>(values.begin(), values.size()), what);
}

void RequireIncreasing(std::span<const double> values, const char* what) {
  RequireFinite(values, what);
  for (std::size_t i = 1; i < values.size(); ++i) Require(values[i - 1] < values[i], what);
}

void RequireWeighted(std::span<const double> coordinates, double weight, int terms,
                     const char* what) {
  double largest = 1;  // the weight alone is summed too, in the denominator
  for (const double coordinate : coordinates) largest = std::max(largest, std::fabs(coordinate));
  Require(std::isfinite(weight * largest * terms), what);
}

void RequireWeightRatio(std::span<const double> weights, const char* what) {
  if (weights.empty()) return;
  const auto [lowest, highest] = std::minmax_element(weights.begin(), weights.end());
  static const double kLargestRatio = 1 / std::sqrt(std::numeric_limits<double>::epsilon());
  Require(*highest <= kLargestRatio * *lowest, what);
}

void RequireEvaluableArcs(std::span<const double> knots, int degree, double largestCoordinate,
                          const char* what) {
  const double largest = std::max(1.0, std::fabs(largestCoordinate));
  const int order = std::max(degree, 1);
  for (std::size_t i = 1; i < knots.size(); ++i) {
    const double width = knots[i] - knots[i - 1];
    Require(std::isfinite(width) && std::isfinite(largest * std::pow(2.0 * order / width, order)),
            what);
  }
}

}  // namespace galvorn::geometry_checks
