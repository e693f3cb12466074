#include "platform/numerics/function/stencil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace galvorn::numerics {
namespace {

// A one-sided stencil starts within a step of one end and reaches three steps further.
constexpr double kLeastStepsInRange = 5.0;
constexpr double kLeastRelativeStep = 4.0 * std::numeric_limits<double>::epsilon();

}  // namespace

Stencil MakeStencil(int order, double x, double step, double start, double end) {
  double h = std::min(std::max(step, kLeastRelativeStep * std::abs(x)),
                      (end - start) / kLeastStepsInRange);
  h = (x + h) - x;  // the step that is really taken
  if (!(h > 0.0)) return {};

  if (x - h >= start && x + h <= end) {
    if (order == 1) return {2, {x - h, x + h}, {-0.5 / h, 0.5 / h}};
    const double w = 1.0 / (h * h);
    return {3, {x - h, x, x + h}, {w, -2.0 * w, w}};
  }
  if (x + h > end) h = -h;
  if (order == 1) return {3, {x, x + h, x + 2.0 * h}, {-1.5 / h, 2.0 / h, -0.5 / h}};
  const double w = 1.0 / (h * h);
  return {4, {x, x + h, x + 2.0 * h, x + 3.0 * h}, {2.0 * w, -5.0 * w, 4.0 * w, -w}};
}

}  // namespace galvorn::numerics
