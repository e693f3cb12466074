#pragma once

#include "galvorn/platform/numerics/solver/callable.h"

/// Roots and minima of a callable between two bounds. Nothing is allocated, nothing is evaluated
/// outside the bounds, and no test on the values is absolute. A tolerance is a distance in x; with
/// 0 the search goes as far as rounding allows.

namespace galvorn {

/// Where a search ended: always the best point seen.
struct QelSearchResult {
  double x = 0.0;
  double value = 0.0;
  /// False when the bounds bracket no root, a value was not finite or the iterations ran out.
  bool converged = false;
};

/// A root between a and b, where f has opposite signs or is zero, by Brent's method.
QelSearchResult FindBracketedRoot(QelScalarCallable f, double a, double b, double tolerance = 0.0);
/// The same when f(a) and f(b) are known.
QelSearchResult FindBracketedRoot(QelScalarCallable f, double a, double b, double fa, double fb,
                                  double tolerance = 0.0);

/// The same by Newton's method from `start`, with bisection whenever that leaves the bracket or is
/// slow. `f(x, slope)` answers the value and writes the derivative.
QelSearchResult FindBracketedRootByNewton(QelCallable<double(double, double&)> f, double a,
                                          double b, double fa, double fb, double start,
                                          double tolerance = 0.0);

/// A local minimum in [a, b] by Brent's method. The bounds are approached but not evaluated: a
/// caller to whom they matter compares their values.
QelSearchResult FindBracketedMinimum(QelScalarCallable f, double a, double b,
                                     double tolerance = 0.0);
/// The same from a point of [a, b] of known value; the result is not above it.
QelSearchResult FindBracketedMinimum(QelScalarCallable f, double a, double b, double start,
                                     double startValue, double tolerance = 0.0);

/// Where a climb of a peak of f(u, v) stopped, and its value there.
struct QelClimbedPeak {
  double u = 0.0;
  double v = 0.0;
  double value = 0.0;
  /// The sweeps ran out while a sweep still raised the value by more than its share: the peak may
  /// rise above `value`, which is then no top.
  bool ranOut = false;
};

/// The top of a peak of f(u, v) climbed from (u, v), where f is `value`: a bracketed search for the
/// largest f along u within [lowU, highU], then one along v within [lowV, highV], each to `share`
/// of its bracket, repeated at most `sweeps` times and while a sweep raises the value by more than
/// that share of it. A bracket of no width is not searched. The answer is not below `value`.
QelClimbedPeak ClimbBracketedPeak(QelCallable<double(double, double)> f, double lowU, double highU,
                                  double lowV, double highV, double u, double v, double value,
                                  int sweeps, double share);
/// The same, then from its top as many sweeps again that also search along the two diagonals of
/// the box through the point, so that a crest running slanted across (u, v), on which searches
/// along u and v alone stop at once, is followed to its top. The answer is not below the former's;
/// it ran out when the sweeps along the diagonals did.
QelClimbedPeak ClimbBracketedPeakAlongDiagonals(QelCallable<double(double, double)> f, double lowU,
                                                double highU, double lowV, double highV, double u,
                                                double v, double value, int sweeps, double share);

}  // namespace galvorn
