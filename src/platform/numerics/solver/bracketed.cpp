#include "galvorn/platform/numerics/solver/bracketed.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/numerics/solver/bracketed_newton.h"
#include "platform/numerics/solver/sampling.h"

namespace galvorn {
namespace {

using numerics::HaveOppositeSigns;
using numerics::kEpsilon;
using numerics::RootTolerance;
using numerics::Sample;
using numerics::SettleAtBounds;

constexpr int kMaxSteps = 200;
constexpr double kGoldenSection = 0.3819660112501051;
// Values near a smooth minimum differ by rounding only over this share of the bracket.
constexpr double kMinimumSharpness = 1e-9;

/// The step from `best` to the zero of the inverse parabola through the three samples, or of the
/// secant when two of them are the same. Only ratios of values enter.
double InterpolateRoot(const Sample& best, const Sample& previous, const Sample& opposite) {
  const double s = best.value / previous.value;
  if (previous.x == opposite.x) return (best.x - previous.x) * s / (1.0 - s);
  const double q = previous.value / opposite.value;
  const double r = best.value / opposite.value;
  return -s * ((opposite.x - best.x) * q * (q - r) - (best.x - previous.x) * (r - 1.0)) /
         ((q - 1.0) * (r - 1.0) * (s - 1.0));
}

/// The step from `best` to the vertex of the parabola through the three samples; it is not finite
/// when they are aligned.
double InterpolateMinimum(const Sample& best, const Sample& second, const Sample& third) {
  const double r = (best.x - second.x) * (best.value - third.value);
  const double q = (best.x - third.x) * (best.value - second.value);
  return ((best.x - second.x) * r - (best.x - third.x) * q) / (2.0 * (q - r));
}

/// The bracket of Brent's minimiser and its three lowest samples.
struct MinimumBracket {
  double low, high;
  Sample best, second, third;

  void Insert(const Sample& sample) {
    if (sample.value < best.value) {
      (sample.x < best.x ? high : low) = best.x;
      third = std::exchange(second, std::exchange(best, sample));
      return;
    }
    (sample.x < best.x ? low : high) = sample.x;
    if (sample.value <= second.value || second.x == best.x) {
      third = std::exchange(second, sample);
    } else if (sample.value <= third.value || third.x == best.x || third.x == second.x) {
      third = sample;
    }
  }
};

}  // namespace

QelSearchResult FindBracketedRoot(QelScalarCallable f, double a, double b, double tolerance) {
  const double fa = f(a);
  return FindBracketedRoot(f, a, b, fa, f(b), tolerance);
}

QelSearchResult FindBracketedRoot(QelScalarCallable f, double a, double b, double fa, double fb,
                                  double tolerance) {
  if (const auto settled = SettleAtBounds(a, b, fa, fb)) return *settled;
  const RootTolerance closeness(a, b, tolerance);
  Sample best{b, fb};
  Sample opposite{a, fa};
  Sample previous = opposite;
  double step = b - a;
  double stepBefore = step;
  for (int i = 0; i < kMaxSteps; ++i) {
    if (std::abs(opposite.value) < std::abs(best.value)) {
      std::swap(best, opposite);
      previous = opposite;
    }
    const double least = closeness.At(best.x);
    const double half = 0.5 * (opposite.x - best.x);
    if (best.value == 0.0 || std::abs(half) <= least) return {best.x, best.value, true};

    const bool improved =
        std::abs(stepBefore) >= least && std::abs(best.value) < std::abs(previous.value);
    const double guess = improved ? InterpolateRoot(best, previous, opposite) : HUGE_VAL;
    const bool isSafe = !HaveOppositeSigns(guess, half) && std::abs(guess) < 1.5 * std::abs(half) &&
                        std::abs(guess) < 0.5 * std::abs(stepBefore);
    stepBefore = isSafe ? step : half;
    step = isSafe ? guess : half;

    const double x = best.x + (std::abs(step) > least ? step : std::copysign(least, half));
    const double value = f(x);
    if (!std::isfinite(value)) break;
    previous = std::exchange(best, {x, value});
    if (!HaveOppositeSigns(value, opposite.value)) {
      opposite = previous;
      step = stepBefore = best.x - previous.x;
    }
  }
  return {best.x, best.value, false};
}

QelSearchResult FindBracketedRootByNewton(QelCallable<double(double, double&)> f, double a,
                                          double b, double fa, double fb, double start,
                                          double tolerance) {
  return numerics::BracketedNewton(f, a, b, fa, fb, start, tolerance);
}

QelSearchResult FindBracketedMinimum(QelScalarCallable f, double a, double b, double tolerance) {
  const double start = a + kGoldenSection * (b - a);
  return FindBracketedMinimum(f, a, b, start, f(start), tolerance);
}

QelSearchResult FindBracketedMinimum(QelScalarCallable f, double a, double b, double start,
                                     double startValue, double tolerance) {
  const Sample first{start, startValue};
  MinimumBracket bracket{std::min(a, b), std::max(a, b), first, first, first};
  const Sample& best = bracket.best;
  const double floor = std::max(0.5 * tolerance, kMinimumSharpness * std::abs(b - a));
  double step = 0.0;
  double stepBefore = 0.0;
  for (int i = 0; i < kMaxSteps && std::isfinite(best.value); ++i) {
    const double least = std::max(floor, 2.0 * kEpsilon * std::abs(best.x));
    const bool isLeftWider = best.x - bracket.low > bracket.high - best.x;
    const double widerSide = (isLeftWider ? bracket.low : bracket.high) - best.x;
    if (std::abs(widerSide) <= 2.0 * least) return {best.x, best.value, true};

    const double guess = InterpolateMinimum(best, bracket.second, bracket.third);
    const double room = std::min(best.x + guess - bracket.low, bracket.high - best.x - guess);
    if (std::abs(stepBefore) > least && std::abs(guess) < 0.5 * std::abs(stepBefore) && room > 0) {
      stepBefore =
          std::exchange(step, room < 2.0 * least ? std::copysign(least, widerSide) : guess);
    } else {
      stepBefore = widerSide;
      step = kGoldenSection * widerSide;
    }
    const double x = std::clamp(best.x + std::copysign(std::max(std::abs(step), least), step),
                                bracket.low, bracket.high);
    const double value = f(x);
    if (!std::isfinite(value)) break;
    bracket.Insert({x, value});
  }
  return {best.x, best.value, false};
}

namespace {

/// The point of a climb and its value.
struct ClimbPoint {
  double u, v, value;
};

/// Moves `at` to the largest f on the segment through it along (du, dv) inside the box, searched
/// to `share` of the segment: the diagonal steps of a climb.
void ClimbAlong(QelCallable<double(double, double)> f, double lowU, double highU, double lowV,
                double highV, double du, double dv, double share, ClimbPoint& at) {
  double low = -HUGE_VAL, high = HUGE_VAL;
  const auto clip = [&](double x, double d, double a, double b) {
    const double ta = (a - x) / d, tb = (b - x) / d;
    low = std::max(low, std::min(ta, tb));
    high = std::min(high, std::max(ta, tb));
  };
  clip(at.u, du, lowU, highU);
  clip(at.v, dv, lowV, highV);
  if (!(high > low)) return;
  // Held inside the box, which the rounding of from + t d may leave by an ulp near its ends.
  const ClimbPoint from = at;
  const auto u = [&](double t) { return std::clamp(from.u + t * du, lowU, highU); };
  const auto v = [&](double t) { return std::clamp(from.v + t * dv, lowV, highV); };
  const auto depth = [&](double t) { return -f(u(t), v(t)); };
  const QelSearchResult found =
      FindBracketedMinimum(depth, low, high, 0.0, -from.value, share * (high - low));
  if (found.x != 0.0) at = {u(found.x), v(found.x), -found.value};
}

/// Moves `at` up by searches along u, then v, then, with `diagonals` and a box of some width both
/// ways, along the box's two diagonals, sweep after sweep while a sweep gains more than `share`.
/// Answers whether the sweeps ran out while the last still gained more.
bool Climb(QelCallable<double(double, double)> f, double lowU, double highU, double lowV,
           double highV, ClimbPoint& at, int sweeps, double share, bool diagonals) {
  const double halfU = 0.5 * (highU - lowU), halfV = 0.5 * (highV - lowV);
  diagonals = diagonals && halfU > 0 && halfV > 0;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    const double before = at.value;
    if (highU > lowU) {
      const auto depth = [&](double t) { return -f(t, at.v); };
      const QelSearchResult found =
          FindBracketedMinimum(depth, lowU, highU, at.u, -at.value, share * (highU - lowU));
      at.u = found.x, at.value = -found.value;
    }
    if (highV > lowV) {
      const auto depth = [&](double t) { return -f(at.u, t); };
      const QelSearchResult found =
          FindBracketedMinimum(depth, lowV, highV, at.v, -at.value, share * (highV - lowV));
      at.v = found.x, at.value = -found.value;
    }
    if (diagonals) {
      ClimbAlong(f, lowU, highU, lowV, highV, halfU, halfV, share, at);
      ClimbAlong(f, lowU, highU, lowV, highV, halfU, -halfV, share, at);
    }
    if (at.value <= before * (1 + share)) return false;
  }
  return sweeps > 0;
}

}  // namespace

QelClimbedPeak ClimbBracketedPeak(QelCallable<double(double, double)> f, double lowU, double highU,
                                  double lowV, double highV, double u, double v, double value,
                                  int sweeps, double share) {
  ClimbPoint at{u, v, value};
  const bool ranOut = Climb(f, lowU, highU, lowV, highV, at, sweeps, share, false);
  return {at.u, at.v, at.value, ranOut};
}

QelClimbedPeak ClimbBracketedPeakAlongDiagonals(QelCallable<double(double, double)> f, double lowU,
                                                double highU, double lowV, double highV, double u,
                                                double v, double value, int sweeps, double share) {
  // From the top of the climb along u and v, so that the answer is never below its answer.
  ClimbPoint at{u, v, value};
  Climb(f, lowU, highU, lowV, highV, at, sweeps, share, false);
  const bool ranOut = Climb(f, lowU, highU, lowV, highV, at, sweeps, share, true);
  return {at.u, at.v, at.value, ranOut};
}

}  // namespace galvorn
