#pragma once

#include "galvorn/platform/spline/spline.h"

// The walk along the end polynomial of a spline beyond its knots, shared by the extensions of
// curves and of surfaces.

namespace galvorn::analysis {

/// Where a walk of a length from an end stopped.
struct EndWalk {
  double reached;
  /// False when a weight or the speed fell to a tenth of its value at the end first.
  bool isComplete;
};

/// Walks an arc length from the parameter `joint`, towards higher parameters for sense +1, along a
/// spline of (x, y, z) or (wx, wy, wz, w), by Simpson's rule. A null speed at the joint raises.
EndWalk WalkFrom(const QelSpline& spline, double joint, int sense, double length);

/// The farthest parameter, from the joint towards `reach`, up to which the weight and the speed of
/// such a spline stay above a tenth of their values at the joint, judged at even samples.
double SoundReach(const QelSpline& spline, double joint, double reach);

/// The spline with its end knot moved out to t, which continues its end arc. With `rational`, every
/// fourth value is a weight: shorter added arcs keep those of the poles positive.
QelSpline Continued(const QelSpline& spline, double t, bool rational);

}  // namespace galvorn::analysis
