#pragma once

#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

/// Quintic Hermite arcs on the curve's own parameter, cut at its breaks and halved until they lie
/// within 0.1 resolution of it in 3D. With `inUV` the curve is a p-curve and the result its (u, v).
/// The result is C2 wherever the curve is. Beyond 10000 arcs it raises `QelMathInputError`.
QelMathNurbsMultiForm QelApproachByQuintics(const QelCurve& curve, const QelCrvLimits& limits,
                                            bool inUV, const QelTolerance& tolerance);

}  // namespace galvorn
