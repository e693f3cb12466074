#include "platform/analysis/search/operator_support.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/points.h"

namespace galvorn::analysis {

void RaiseNullInput(const char* what) {
  throw QelMathInputError(QelFrFOpeInputError::NULLPointer, what);
}

void RaiseNoSolution(const char* what) {
  throw QelMathInputError(QelFrFOpeInputError::InvalidGetUse, what);
}

double RequireFinite(double value, const char* what) {
  QelMathRequire(std::isfinite(value), what);
  return value;
}

double RequireTolerance(double tolerance) {
  QelMathRequire(std::isfinite(tolerance) && tolerance >= 0, "tolerance");
  return tolerance;
}

int IndexOfPair(int rank) {
  QelMathRequire(rank == 1 || rank == 2, "rank of the curve");
  return rank - 1;
}

const QelGeoFactory* FactoryOf(const QelGeoFactory* factory, const QelGeometry& input) {
  return factory ? factory : input.GetFactory();
}

QelMathInterval SortedRange(double a, double b) {
  RequireFinite(a, "parameter");
  RequireFinite(b, "parameter");
  return {std::min(a, b), std::max(a, b)};
}

QelMathInterval RangeOf(const QelCrvLimits& limits) {
  QelMathRequire(!limits.IsEmpty(), "limits");
  QelMathRequire(!std::isnan(limits.GetLength()), "limits");
  return SortedRange(limits.GetLowValue(), limits.GetHighValue());
}

QelCrvLimits LimitsOn(const QelCurve& curve, const QelMathInterval& range) {
  return {range.GetStart(), range.GetEnd(), curve.GetParamReference()};
}

QelCrvParam ParamWithin(const QelCurve& curve, const QelMathInterval& range, double t) {
  const QelCrvParam param = curve.CreateParam(t);
  return t == range.GetEnd() && t > range.GetStart() ? param.OnLeftArc() : param;
}

}  // namespace galvorn::analysis

namespace galvorn {

QelPointArgument::QelPointArgument(const QelMathPoint& point) : _Position(point) {
  analysis::RequireFinite(point.SquareDistanceTo(QelMathO), "point");
}

QelPointArgument::QelPointArgument(const QelPoint* point)
    : QelPointArgument(analysis::RequireInput(point, "point")->GetMathPoint()) {}

}  // namespace galvorn
