#pragma once

#include <string>
#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "support/curve_families.h"

// The ordinary curves that the public fits are tried on, beyond the curve families: spans of 1 to
// 50, a rational change of parameter that keeps the shape, and rows 1e7 from the origin.

namespace galvorn {

/// One input curve of the fits.
struct FitInput {
  enum class Shape { kFamily, kSpansOneToFifty, kRationalReparametrised };
  std::string name;
  CurveFamily family;
  Shape shape = Shape::kFamily;
};

void PrintTo(const FitInput& input, std::ostream* stream);

/// The curve families, the far turned and the jointed ones, and the rows above.
std::vector<FitInput> FitInputs();

/// The input's curve, in a factory of its family's scale.
QelNurbsCurve* MakeFitInputCurve(const QelGeoFactory& factory, const FitInput& input);

/// The largest distance from either curve to the other: `input` over `inputLimits`, the result over
/// its current limits, each sample's local peaks climbed.
double TwoWayDeviation(const QelCurve& result, const QelCurve& input,
                       const QelCrvLimits& inputLimits);

}  // namespace galvorn
