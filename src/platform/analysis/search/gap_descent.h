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

/// How a descent that ends at its last step puts a parameter that rounding alone keeps off a side
/// of the box on it. The former way: where its offset times its speed there lies within the noise,
/// and the distance answered is that of the place it left. That speed says nothing of a span of the
/// parameter between the place and the side: beside an end span of 1e-12 a place one span away was
/// put on the side a whole span's sweep, thousands of resolutions, from where it stood. The newer:
/// where the point on the side lies within that noise of the place's, measured, and the distance
/// answered is that of the point on the side.
enum class DescentSnap { kBySpeed, kByTheMove };

/// Whether the grain of some parameters in space, their speeds times their values, outweighs the
/// rounding of coordinates of a magnitude so much that a search settled within that grain goes on
/// at the rounding of the coordinates alone, where it reads the grain as `kWalkedThrough` says.
bool IsCoarseGrain(double grain, double magnitude);

/// How a descent reads the grain of its parameters and puts its end on a side.
struct DescentRules {
  DescentGrain grain = DescentGrain::kSettledWithin;
  DescentSnap snap = DescentSnap::kBySpeed;
};

/// The descents of the operators that read their rules from this level on: they walk through a
/// coarse grain and snap by the move.
inline constexpr DescentRules kWalkedThroughTheGrain = {DescentGrain::kWalkedThrough,
                                                        DescentSnap::kByTheMove};

/// Descends from a start to a local minimum of the distance from a point to a surface, to rounding.
/// The Newton steps are held to the box, so they slide along its sides, and are damped where the
/// distance is not convex, as at a pole.
GapMinimum DescendOnSurface(const QelSurface& surface, const UVBox& box, const QelMathPoint& point,
                            const UV& start, DescentFinish finish = DescentFinish::kAtTheLastStep,
                            DescentRules rules = {});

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
