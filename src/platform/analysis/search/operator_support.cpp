/*
 * Checks the inputs of operators and turns curve limits into plain intervals and back. Bad values
 * raise at once, so the code after a check can compute without testing again. Limits pass from
 * RangeOf through SortedRange, which leaves finite, ascending ends, and ParamWithin relies on that
 * order when it compares a parameter with them.
 */
#include "platform/analysis/search/operator_support.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/global_foot.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn::analysis {

int LevelOf(const QelSoftwareConfiguration* configuration) {
  return configuration ? GetVyrLevel(configuration) : QelFormerFeetWithinReach::Level();
}

void RaiseNullInput(const char* what) {
  throw QelMathInputError(QelFrFOpeInputError::NULLPointer, what);
}

void RaiseNoSolution(const char* what) {
  throw QelMathInputError(QelFrFOpeInputError::InvalidGetUse, what);
}

double RequireFinite(double value, const char* what) {
  QelRequireFinite(value, what, QelInputErrorClass::kMath);
  return value;
}

// Zero is accepted.
double RequireTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kMath);
  QelRequireAtLeast(tolerance, 0, "tolerance", QelInputErrorClass::kMath);
  return tolerance;
}

// Rank 1 gives index 0 and rank 2 gives index 1, while 0 or 3 raises.
int IndexOfPair(int rank) {
  QelRequireBetween(rank, 1, 2, "rank of the curve", QelInputErrorClass::kMath);
  return rank - 1;
}

const QelGeoFactory* FactoryOf(const QelGeoFactory* factory, const QelGeometry& input) {
  return factory ? factory : input.GetFactory();
}

QelMathInterval SortedRange(double a, double b) {
  RequireFinite(a, "parameter");
  RequireFinite(b, "parameter");
  // With a NaN, std::min and std::max would answer by the order of their arguments, hence the
  // checks before this.
  return {std::min(a, b), std::max(a, b)};
}

QelMathInterval RangeOf(const QelCrvLimits& limits) {
  QelMathRequire(!limits.IsEmpty(), "limits",
                 [] { return std::string("empty, where set limits are needed"); });
  QelMathRequire(!std::isnan(limits.GetLength()), "limits", [&] {
    return QelDescribeValue("[%s, %s] is not a finite range",
                            QelNumberText(limits.GetLowValue()).c_str(),
                            QelNumberText(limits.GetHighValue()).c_str());
  });
  // An infinite limit whose length is not NaN gets this far, and is refused here.
  return SortedRange(limits.GetLowValue(), limits.GetHighValue());
}

QelCrvLimits LimitsOn(const QelCurve& curve, const QelMathInterval& range) {
  return {range.GetStart(), range.GetEnd(), curve.GetParamReference()};
}

QelCrvParam ParamWithin(const QelCurve& curve, const QelMathInterval& range, double t) {
  const QelCrvParam param = curve.CreateParam(t);
  // On the range [2, 5], t = 5 takes the left arc, since the arc on its right lies outside the
  // range. On [2, 2] the parameter stays as created, because no part of the range lies to its
  // left. The comparison is exact, so a t just below the end is not switched.
  return t == range.GetEnd() && t > range.GetStart() ? param.OnLeftArc() : param;
}

}  // namespace galvorn::analysis

namespace galvorn {

// The point (1e200, 0, 0) is refused, as its square overflows to infinity.
QelPointArgument::QelPointArgument(const QelMathPoint& point) : _Position(point) {
  // Also refuses a point whose coordinates are finite but whose squared distance is not.
  QelMathRequire(std::isfinite(point.SquareDistanceTo(QelMathO)), "point", [&] {
    return QelDescribeValue("(%s, %s, %s) is not a point within the largest double",
                            QelNumberText(point.GetX()).c_str(),
                            QelNumberText(point.GetY()).c_str(),
                            QelNumberText(point.GetZ()).c_str());
  });
}

// A null pointer raises before it is dereferenced.
QelPointArgument::QelPointArgument(const QelPoint* point)
    : QelPointArgument(analysis::RequireInput(point, "point")->GetMathPoint()) {}

}  // namespace galvorn
