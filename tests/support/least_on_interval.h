#pragma once

#include <algorithm>
#include <cmath>

namespace galvorn::test {

/// Where a function of a share s in [0, 1] is least: the best of `samples` + 1 even samples, then
/// `steps` golden sections between that sample's neighbours. A function with several dips closer
/// than two samples may be read at a dip other than its least.
template <class Function>
double LeastOnUnitInterval(const Function& f, int samples, int steps) {
  int best = 0;
  for (int k = 1; k <= samples; ++k) {
    if (f(double(k) / samples) < f(double(best) / samples)) best = k;
  }
  double lo = std::max(0, best - 1) / double(samples);
  double hi = std::min(samples, best + 1) / double(samples);
  const double golden = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < steps; ++i) {
    const double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
    if (f(x1) < f(x2)) {
      hi = x2;
    } else {
      lo = x1;
    }
  }
  return (lo + hi) / 2;
}

}  // namespace galvorn::test
