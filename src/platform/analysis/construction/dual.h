#pragma once

#include <cmath>

// First-order dual numbers: a value and its derivative by one parameter, carried through the same
// arithmetic. Decisions (pivots, signs, tests) read the value alone.

namespace galvorn::analysis {

struct Dual {
  double value = 0;
  double slope = 0;

  constexpr Dual() = default;
  constexpr Dual(double v, double d = 0) : value(v), slope(d) {}
};

constexpr Dual operator+(Dual a, Dual b) { return {a.value + b.value, a.slope + b.slope}; }
constexpr Dual operator-(Dual a, Dual b) { return {a.value - b.value, a.slope - b.slope}; }
constexpr Dual operator-(Dual a) { return {-a.value, -a.slope}; }
constexpr Dual operator*(Dual a, Dual b) {
  return {a.value * b.value, a.slope * b.value + a.value * b.slope};
}
constexpr Dual operator/(Dual a, Dual b) {
  return {a.value / b.value, (a.slope * b.value - a.value * b.slope) / (b.value * b.value)};
}
inline Dual& operator+=(Dual& a, Dual b) { return a = a + b; }
inline Dual& operator-=(Dual& a, Dual b) { return a = a - b; }
inline Dual& operator*=(Dual& a, Dual b) { return a = a * b; }

/// Defined for a positive value only.
inline Dual Sqrt(Dual a) {
  const double root = std::sqrt(a.value);
  return {root, a.slope / (2 * root)};
}

/// A point or a vector of the plane, or a homogeneous point (x, y, w), or a line a x + b y + c w =
/// 0.
struct Dual2 {
  Dual x, y;
};

struct Dual3 {
  Dual x, y, z;

  Dual3 operator+(const Dual3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Dual3 operator-(const Dual3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Dual3 operator*(Dual k) const { return {x * k, y * k, z * k}; }
  Dual Dot(const Dual3& o) const { return x * o.x + y * o.y + z * o.z; }
  Dual3 Cross(const Dual3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  double ValueNorm() const {
    return std::sqrt(x.value * x.value + y.value * y.value + z.value * z.value);
  }
};

}  // namespace galvorn::analysis
