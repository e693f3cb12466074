#pragma once

// The derivative by the sweep parameter of the curve parameter of a guide position, by finite
// differences, shared by the normal functions of sweeps.

#include <functional>

namespace galvorn {

/// The difference quotient of `parameterAt` at s on [lo, hi], p0 being its value at s: forward
/// within h of lo, backward within h of hi, central elsewhere, with h = (hi - lo) 1e-4 and h2 = 2h.
/// When h < 1000 epsilon, h becomes 1000 epsilon, and h2 becomes 2000 epsilon if `widenBoth`,
/// else keeps 2 (hi - lo) 1e-4 (the former step, whose anomaly the caller signals).
///   forward:  (4 p(s + h) - p(s + h2) - 3 p0) / h2
///   backward: -(4 p(s - h) - p(s - h2) - 3 p0) / h2
///   central:  (p(s + h) - p(s - h)) / h2
double QelDifferenceGuideParameter(const std::function<double(double)>& parameterAt, double s,
                                   double p0, double lo, double hi, double epsilon, bool widenBoth);

/// Whether `QelDifferenceGuideParameter` widens h on that interval.
inline bool QelDifferenceGuideParameterIsWidened(double lo, double hi, double epsilon) {
  return (hi - lo) * 0.0001 < 1000.0 * epsilon;
}

}  // namespace galvorn
