#pragma once

#include "galvorn/platform/math/transformation.h"

namespace galvorn {

/// The factor k when the transformation is a rigid motion times a scale k > 0, exactly 1 for a
/// rigid motion. Anything else raises 0x20008.
double QelSimilarityRatio(const QelMathTransformation& transformation);

}  // namespace galvorn
