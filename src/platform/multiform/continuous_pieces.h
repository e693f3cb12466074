#pragma once

#include <vector>

#include "galvorn/platform/spline/bipar.h"

namespace galvorn {

/// The pieces between the knots where degree - multiplicity < continuity, in order.
std::vector<QelMathNurbsMultiForm> QelContinuousPieces(const QelMathNurbsMultiForm& multiform,
                                                       int continuity);

/// The patches of a bipar between the knots where degree - multiplicity < continuity in each
/// direction: patch (i, j), from 0, at i * countV + j.
std::vector<QelMathNurbsBipar> QelContinuousPatches(const QelMathNurbsBipar& bipar, int orderU,
                                                    int orderV, int& countU, int& countV);

}  // namespace galvorn
