#pragma once

#include <vector>

#include "platform/analysis/search/curve_evaluator.h"

namespace galvorn::analysis {

/// Whether a p-curve has a support with knot lines that it could cross.
bool SupportHasBreaks(const QelPCurve& curve);

/// The parameters strictly inside one arc's span where a p-curve crosses a knot line of its
/// support, rising and each once. Running along a line or touching it is not crossing it.
std::vector<double> SupportCrossings(const QelPCurve& curve, const CurveSpan& span);

}  // namespace galvorn::analysis
