#pragma once

#include "platform/analysis/search/curve_evaluator.h"
#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn::analysis {

/// A local minimum of the distance between two things, over two parameters.
struct GapMinimum {
  UV at;
  double distance = 0;
};

/// How a descent ends. The former way: at the last step that gains, a parameter that rounding alone
/// keeps off a side of the box put on it, the distance that of the last step. The newer: when the
/// joint step gains nothing, a step along one parameter alone is tried; from a parameter put on a
/// side the descent goes on along it, and the distance answered is that of the place answered.
enum class DescentFinish { kAtTheLastStep, kOnTheSides };

/// How a descent reads the grain of its parameters: the step in space of a parameter's last digit,
/// its speed times the rounding of its value. The former way: the distance is settled once its
/// gradient lies within that grain, and a step that loses up to twice as much is taken. Where a
/// piece of ordinary size spans a tiny range of parameters, as an end span of 1e-12 does, the grain
/// reaches the resolution, and such descents ended a few grains from the foot, and wandered off it.
/// The newer: where the grain outweighs the rounding of the coordinates a thousand times, the
/// descent goes on at the rounding of the coordinates alone, grain by grain.
enum class DescentGrain { kSettledWithin, kWalkedThrough };

/// Descends from a start to a local minimum of the distance from a point to a surface, to rounding.
/// The Newton steps are held to the box, so they slide along its sides, and are damped where the
/// distance is not convex, as at a pole.
GapMinimum DescendOnSurface(const QelSurface& surface, const UVBox& box, const QelMathPoint& point,
                            const UV& start, DescentFinish finish = DescentFinish::kAtTheLastStep,
                            DescentGrain grain = DescentGrain::kSettledWithin);

/// A stretch of a curve within one of its spans.
struct CurveStretch {
  const CurveEvaluator& curve;
  const CurveSpan& span;
  QelMathInterval range;
};

/// The same between two curves: u is the parameter of the first, v that of the second.
GapMinimum DescendBetweenCurves(const CurveStretch& first, const CurveStretch& second,
                                const UV& start);

}  // namespace galvorn::analysis
