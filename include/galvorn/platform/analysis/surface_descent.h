#pragma once

#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelMathPoint;

/// The local least distance from a point to a surface that a descent from `start` reaches within
/// the surface's limits, with its foot. It is the distance to a point of the surface, so it bounds
/// the least distance from above, for the cost of a few evaluations; unlike a least distance it
/// searches nothing beyond the minimum it lands in. The start is clamped to the limits. A surface
/// or a point that is not finite, or a start that is not a number, gives a distance that is not
/// finite, and then the foot is no place of the surface. It descends as at the level of the run on
/// this thread (`QelFormerFeetWithinReach`): from
/// `QelVyrVersionLevel_SurfaceDescent_WalkedThroughCoarseGrain` on, the distance answered is always
/// that of the foot answered.
double QelDescendToSurface(const QelSurface& surface, const QelMathPoint& point,
                           const QelSurParam& start, QelSurParam& foot);

}  // namespace galvorn
