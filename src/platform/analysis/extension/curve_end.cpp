/*
 * Picks the end of a curve that an extension starts from, and checks the length asked for.
 */
#include "platform/analysis/extension/curve_end.h"

#include <algorithm>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn::analysis {

CurveEnd::CurveEnd(const QelCurve& curve, double nearby) : kept(RangeOf(curve.GetLimits())) {
  sense = nearby < kept.GetMiddle() ? -1 : 1;
  // With limits [0, 10] inside maximal ones [0, 20], nearby 12 gives kept [0, 12], 25 gives [0,
  // 20] and 4 leaves [0, 10].
  kept = GrownTo(RangeOf(curve.GetMaxLimits()).Clamp(nearby));
}

QelMathInterval CurveEnd::GrownTo(double t) const {
  return {std::min(kept.GetStart(), t), std::max(kept.GetEnd(), t)};
}

double RequireExtensionLength(double length) {
  QelRequireFinite(length, "length", QelInputErrorClass::kMath);
  QelRequireAtLeast(length, 0, "length", QelInputErrorClass::kMath);
  return length;
}

}  // namespace galvorn::analysis
