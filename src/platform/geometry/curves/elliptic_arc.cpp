/*
 * Checks the range of circular and elliptic arcs, finds their extreme points and turns an angle
 * into a parameter, where a parameter is an angle times a length.
 */
#include "platform/geometry/curves/elliptic_arc.h"

#include <algorithm>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn::curves {

EllipticRange CheckEllipticArc(double a, double b, double startAngle, double endAngle,
                               const QelTolerance& tolerance) {
  constexpr unsigned kArcWithoutLength = 4;
  const double nullLength = tolerance.GetFineLength();
  geometry_checks::RequireFinite({a, b, a * startAngle, a * endAngle}, "radius or angle");
  if (!(a >= nullLength && b >= nullLength)) {
    geometry_checks::RaiseBadValueWithDetail("radius", "%s is below %s, the null length",
                                             QelNumberText(std::min(a, b)).c_str(),
                                             QelNumberText(nullLength).c_str());
  }
  // The larger radius decides. Angles in descending order give a negative product and are refused
  // as well.
  if (std::max(a, b) * (endAngle - startAngle) < nullLength) {
    throw QelGeometricObjectsInputError(kArcWithoutLength, "arc without length");
  }
  // With a = 2 and angles from 0 to 3 pi, the high end is min(6 pi, 4 pi) = 4 pi.
  const double endOfTurn = a * (startAngle + Qel2PI);
  return {a * startAngle, std::min(a * endAngle, endOfTurn), endOfTurn};
}

void AppendEllipticExtrema(double a, double b, double k, const QelCrvLimits& limits,
                           std::vector<double>& params) {
  // The sum equals R cos(angle - phase), extreme at phase plus multiples of pi. For a = 0, b = 1,
  // k = 1 and a low end of 2, the phase is pi / 2 and the first extreme 3 pi / 2.
  const double phase = std::atan2(b, a);
  const double first = phase + QelPI * std::ceil((limits.GetLowValue() / k - phase) / QelPI);
  for (double angle : {first, first + QelPI}) {
    if (k * angle < limits.GetHighValue()) params.push_back(k * angle);
  }
}

QelCrvParam ParamOfAngle(const QelCurve& circle, double angle, double k) {
  // The meridian of a sphere or the like is a circle whose maximal limits are less than a turn.
  const bool isWhole = circle.IsPeriodic();
  const QelCrvLimits limits = isWhole ? circle.GetLimits() : circle.GetMaxLimits();
  const QelCrvParam middle(0.5, limits);
  // The remainder lies within half a turn of zero, so the result is the one closest to the middle.
  // Limits 2 pi to 4 pi, k = 1 and angle pi / 2 give 3 pi - pi / 2 = 2.5 pi.
  const QelCrvParam param = middle + k * std::remainder(angle - middle.GetParam() / k, Qel2PI);
  return isWhole ? param : limits.Clamp(param);
}

}  // namespace galvorn::curves
