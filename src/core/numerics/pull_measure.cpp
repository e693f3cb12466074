/*
 * Condenses the distances before and after a pull into two root mean squares, and raises the error
 * that quotes them.
 */
#include "galvorn/core/numerics/pull_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "galvorn/platform/base/error.h"

namespace galvorn {

namespace {

/// A figure for a message: four significant digits.
std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

}  // namespace

QelPullDistances MeasurePull(std::span<const double> before, std::span<const double> after) {
  QelPullDistances distances;
  double squaresBefore = 0.0, squaresAfter = 0.0;
  const std::size_t count = std::min(before.size(), after.size());
  for (std::size_t k = 0; k < count; ++k) {
    // A point that lacks either distance is left out of both sums, so the two means cover the same
    // points: {3, NaN, 4} and {1, 2, NaN} give 3 and 1 with a count of 1.
    if (std::isnan(before[k]) || std::isnan(after[k])) continue;
    squaresBefore += before[k] * before[k];
    squaresAfter += after[k] * after[k];
    ++distances.count;
  }
  if (distances.count > 0) {
    distances.before = std::sqrt(squaresBefore / distances.count);
    distances.after = std::sqrt(squaresAfter / distances.count);
  }
  return distances;
}

// Throws without comparing the figures; the caller decides whether the pull went farther.
void RaiseFartherPull(const QelPullDistances& distances, QelSourcePosition position) {
  throw QelFrFOpeInputError(
      QelFrFOpeInputError::InvalidInputValue, "QelPoints",
      "root mean square distance " + Figure(distances.after) + " after the pull",
      "farther than " + Figure(distances.before) + " before it", position);
}

}  // namespace galvorn
