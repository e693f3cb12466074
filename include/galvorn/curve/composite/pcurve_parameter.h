#pragma once

#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelFrFCompositeCurve;

/// The parameter of curve i of the chain whose image on its p-curve is `onPCurve`: the inverse of
/// `GetPCurveParam`, the identity without edge curve.
QelCrvParam CurveParameterFromPCurve(const QelFrFCompositeCurve& chain, int i,
                                     const QelCrvParam& onPCurve);

}  // namespace galvorn
