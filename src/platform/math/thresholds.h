#pragma once

namespace galvorn::math_thresholds {

/// Directions are parallel when the sine of their angle is not above this.
inline constexpr double kParallelSine = 1e-9;

/// A small matrix is singular when |det| is not above this times the product of its column norms.
inline constexpr double kSingularVolume = 1e-15;

/// A few units of rounding, relative.
inline constexpr double kRounding = 1e-15;

}  // namespace galvorn::math_thresholds
