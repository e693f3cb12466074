#pragma once

#include <vector>

#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

/// The pieces between the knots where degree - multiplicity < continuity, in order.
std::vector<QelMathNurbsMultiForm> QelContinuousPieces(const QelMathNurbsMultiForm& multiform,
                                                       int continuity);

}  // namespace galvorn
