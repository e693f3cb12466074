#pragma once

#include "platform/analysis/intersection/curve_pair.h"

namespace galvorn::analysis {

/// A new merged curve over an overlap of the two curves of a pair, with the parameter of the first.
/// The map is affine when that holds within a tenth of the resolution, and otherwise interpolates
/// the feet of the first curve as closely. Null when those feet are not monotone.
QelEdgeCurve* MergeOverlap(const QelGeoFactory& factory, const QelCurve& first,
                           const QelCurve& second, const CurvePair& pair,
                           const CurveOverlap& overlap);

}  // namespace galvorn::analysis
