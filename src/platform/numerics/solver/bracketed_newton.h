#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "galvorn/platform/numerics/solver/bracketed.h"
#include "platform/numerics/solver/sampling.h"

/// The bracketed Newton search of `FindBracketedRootByNewton` over any function object, so that a
/// caller whose function is known here has it evaluated in line rather than through a reference.

namespace galvorn::numerics {

/// When two estimates of a root are the same. Around 0, where ulps shrink without end, those of a
/// small share of the first bracket serve instead.
class RootTolerance {
 public:
  RootTolerance(double a, double b, double tolerance)
      : _Floor(std::max(0.5 * tolerance, kEpsilon * kShare * std::min(std::abs(b - a), 1.0))) {}
  double At(double x) const { return std::max(kEpsilon * std::abs(x), _Floor); }

 private:
  static constexpr double kShare = 1e-3;
  double _Floor;
};

/// The result when the values at the bounds leave nothing to search.
inline std::optional<QelSearchResult> SettleAtBounds(double a, double b, double fa, double fb) {
  if (HaveOppositeSigns(fa, fb)) return std::nullopt;
  if (std::abs(fb) < std::abs(fa) || std::isnan(fa)) return QelSearchResult{b, fb, fb == 0.0};
  return QelSearchResult{a, fa, fa == 0.0};
}

inline constexpr int kMaxBracketedNewtonSteps = 200;

/// `f(x, slope)` answers the value and writes the derivative; see `FindBracketedRootByNewton`.
template <class Function>
QelSearchResult BracketedNewton(const Function& f, double a, double b, double fa, double fb,
                                double start, double tolerance) {
  if (const auto settled = SettleAtBounds(a, b, fa, fb)) return *settled;
  const RootTolerance closeness(a, b, tolerance);
  Sample low{a, fa};
  Sample high{b, fb};
  if (a > b) std::swap(low, high);
  const auto bestBound = [&](bool converged) {
    const Sample& best = std::abs(low.value) <= std::abs(high.value) ? low : high;
    return QelSearchResult{best.x, best.value, converged};
  };

  double x = start >= low.x && start <= high.x ? start : 0.5 * (a + b);
  double step = 2.0 * (high.x - low.x);
  double stepBefore = step;
  for (int i = 0; i < kMaxBracketedNewtonSteps; ++i) {
    double slope = 0.0;
    const double value = f(x, slope);
    if (!std::isfinite(value)) break;
    const double newton = std::isfinite(slope) ? -value / slope : HUGE_VAL;
    if (value == 0.0 || std::abs(newton) <= closeness.At(x)) return {x, value, true};
    (HaveOppositeSigns(value, low.value) ? high : low) = {x, value};
    if (high.x - low.x <= 2.0 * closeness.At(x)) return bestBound(true);

    const bool isSafe =
        x + newton > low.x && x + newton < high.x && std::abs(newton) < 0.5 * std::abs(stepBefore);
    const double next = isSafe ? x + newton : 0.5 * (low.x + high.x);
    stepBefore = std::exchange(step, next - x);
    x = next;
  }
  return bestBound(false);
}

}  // namespace galvorn::numerics
