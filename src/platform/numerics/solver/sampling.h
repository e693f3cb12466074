#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/function_x.h"

/// What the searches in one variable share.

namespace galvorn {
class QelMathPolynomX;
}

namespace galvorn::numerics {

inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

/// Whether one is negative and the other positive. Unlike a product, it does not underflow.
constexpr bool HaveOppositeSigns(double a, double b) {
  return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0);
}

/// Whether the bounds are finite and in order.
inline bool IsSearchable(const QelMathInterval& interval) {
  return std::isfinite(interval.GetLength()) && interval.GetLength() >= 0.0;
}

/// Sample k of `steps` even steps; the last is exactly the end.
inline double EvenSample(const QelMathInterval& interval, int k, int steps) {
  return k == steps ? interval.GetEnd() : interval.GetStart() + k * (interval.GetLength() / steps);
}

/// A parameter and the value there.
struct Sample {
  double x;
  double value;
};

/// Samples at the breaks of f and evenly between them: about `steps` steps over the interval, and
/// at least `leastPerPiece` on each smooth piece.
std::vector<Sample> SampleSmoothPieces(const QelMathFunctionX& f, const QelMathInterval& interval,
                                       int steps, int leastPerPiece);

/// The part of an interval on which a function is the polynomial p(x - shift).
struct PolynomialSpan {
  const QelMathPolynomX* polynomial;
  QelMathInterval interval;
  double shift;

  QelMathInterval GetLocalInterval() const {
    return {interval.GetStart() - shift, interval.GetEnd() - shift};
  }
  /// The parameter for a local one; exact at the ends.
  double ToGlobal(double local) const;
};

/// The spans of a polynomial, whole or piecewise; none for any other function.
std::vector<PolynomialSpan> SplitIntoPolynomials(const QelMathFunctionX& f,
                                                 const QelMathInterval& interval);

}  // namespace galvorn::numerics
