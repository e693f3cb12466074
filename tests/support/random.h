#pragma once

#include <cstdint>

#include "galvorn/platform/math/axis.h"

namespace galvorn::test {

/// Reproducible random values: the same on every run, compiler and standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed = 1) : _State(seed) {}

  /// A real in [low, high).
  double Real(double low = -1, double high = 1) {
    _State = _State * 6364136223846793005u + 1442695040888963407u;  // Knuth's MMIX generator
    return low + (high - low) * static_cast<double>(_State >> 11) * 0x1p-53;
  }

  /// An integer in [low, high].
  int Integer(int low, int high) { return low + static_cast<int>(Real(0, high - low + 1)); }

  /// A vector or a point with coordinates in [-size, size).
  QelMathVector Vector(double size = 1) { return QelMathVector{Real(), Real(), Real()} * size; }
  QelMathPoint Point(double size = 10) { return QelMathPoint(Vector(size)); }

  /// A right-handed orthonormal axis.
  QelMathAxis Axis(double size = 10) {
    const QelMathVector first = Vector();
    const QelMathVector second = Vector();
    return {Point(size), first, second, first.Cross(second)};
  }

 private:
  std::uint64_t _State;
};

}  // namespace galvorn::test
