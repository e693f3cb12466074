#pragma once

#include <vector>

#include "galvorn/curve/composite/position.h"

namespace galvorn {

class QelFrFCompositeCurve;

/// The positions where a curve of the chain passes over a pole of its support
/// (`QelPoleSharesAlong`), the ends of each curve included, in chain order: curve by curve, each in
/// its own parameter's order within its limits. Curves on no support have none.
std::vector<QelFrFCCvParam> QelFrFPolesAlongChain(const QelFrFCompositeCurve& chain);

}  // namespace galvorn
