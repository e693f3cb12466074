#pragma once

#include <span>
#include <vector>

#include "galvorn/platform/spline/bipar.h"

namespace galvorn {

/// The point and partial derivatives up to `order` (at most 3) at every (us[a], vs[b]), at entry
/// a * vs.size() + b: each bit for bit what `QelMathNurbsBipar::Eval` gives there, with the same
/// operations in the same order, but each row of poles is summed along V once for each v and the
/// basis along U is located once for each u.
std::vector<QelBiparDerivatives> QelEvalBiparGrid(const QelMathNurbsBipar& bipar,
                                                  std::span<const double> us,
                                                  std::span<const double> vs, int order);

}  // namespace galvorn
