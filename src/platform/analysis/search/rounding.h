#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/math/point.h"

namespace galvorn::analysis {

inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

/// The largest coordinate of a point in absolute value, which sets the size of its rounding.
inline double Magnitude(const QelMathPoint& point) {
  return std::max({std::abs(point.GetX()), std::abs(point.GetY()), std::abs(point.GetZ())});
}

/// Two lengths computed from values of this magnitude cannot be told apart within the answer.
inline double TieLength(double magnitude) { return 64 * kEpsilon * magnitude; }

/// The value at a ratio of [low, high]. Ratios 0 and 1 give the ends exactly.
inline double AtRatio(double low, double high, double ratio) {
  return ratio < 0.5 ? low + ratio * (high - low) : high - (1 - ratio) * (high - low);
}

}  // namespace galvorn::analysis
