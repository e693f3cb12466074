/*
 * Prints evenly spaced samples of a function, or of one of its derivatives, as lines of position
 * and value, and evaluates nothing while the output is inactive.
 */
#include "galvorn/platform/numerics/function/debug_tool.h"

#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/interval.h"
#include "platform/numerics/function/compound.h"

namespace galvorn {

void QelMathFunctionDebugTool::SampleDump(const QelMathFunctionX& function,
                                          const QelMathInterval& interval, int count,
                                          int order) const {
  if (!_Output->IsActive()) return;
  for (int i = 0; i < count; ++i) {
    // Five samples on 0 to 2 fall at 0, 0.5, 1, 1.5 and 2. A single sample falls at the start,
    // which avoids dividing by zero.
    const double ratio = count > 1 ? 1.0 * i / (count - 1) : 0.0;
    const double x = std::lerp(interval.GetStart(), interval.GetEnd(), ratio);
    *_Output << x << ' ' << numerics::EvalOrder(function, x, order) << '\n';
  }
}

}  // namespace galvorn
