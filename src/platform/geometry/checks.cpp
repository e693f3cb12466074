#include "galvorn/platform/geometry/checks.h"

#include <cmath>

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

}  // namespace galvorn::geometry_checks
