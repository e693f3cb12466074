/*
 * Differences a guide parameter at s, centred inside the interval and one-sided within h of an
 * end, so that sampling turns away from that end.
 */
#include "galvorn/sweep/input/guide_parameter_difference.h"

namespace galvorn {

double QelDifferenceGuideParameter(const std::function<double(double)>& parameterAt, double s,
                                   double p0, double lo, double hi, double epsilon,
                                   bool widenBoth) {
  double h = (hi - lo) * 0.0001;
  double h2 = 2.0 * h;
  if (QelDifferenceGuideParameterIsWidened(lo, hi, epsilon)) {
    h = 1000.0 * epsilon;
    if (widenBoth) h2 = 2000.0 * epsilon;
  }
  // On [0, 10000], not widened, h = 1 and h2 = 2; for p = s * s at s = 0 this gives (4 - 4 - 0) /
  // 2 = 0, the exact slope.
  if (s - lo < h) return (4.0 * parameterAt(s + h) - parameterAt(s + h2) - 3.0 * p0) / h2;
  if (hi - s < h) return -(4.0 * parameterAt(s - h) - parameterAt(s - h2) - 3.0 * p0) / h2;
  return (parameterAt(s + h) - parameterAt(s - h)) / h2;
}

}  // namespace galvorn
