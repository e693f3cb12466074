#pragma once

#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"

// Curves for tests. They are asymmetric on purpose: away from the origin, tilted, on uneven knots
// and on a range other than [0, 1]. All are some 10 to 100 units long.

namespace galvorn {

/// A plane that is parallel to no axis and does not pass through the origin.
QelMathPlane SkewPlane();

/// A rotation about a skew line, then a translation.
QelMathTransformation SkewMotion();

/// A segment of length 13 from (1, -2, 5).
QelLine* MakeSegment(const QelGeoFactory* factory);

/// An arc in the skew plane.
QelCircle* MakeArc(const QelGeoFactory* factory, double radius = 12, double startAngle = 0.4,
                   double endAngle = 2.9);

/// A clamped NURBS on the given poles, with simple uneven inner knots on [2, 9].
QelNurbsCurve* MakeNurbs(const QelGeoFactory* factory, int degree,
                         const std::vector<QelMathPoint>& poles,
                         const std::vector<double>& weights = {});

/// A twisted NURBS of four arcs on [2, 9] that advances along x. Its inner knots are simple.
QelNurbsCurve* MakeTwistedNurbs(const QelGeoFactory* factory, int degree = 3,
                                bool rational = false);

/// A closed rational cubic of five uneven arcs on [-1, 6].
QelNurbsCurve* MakePeriodicNurbs(const QelGeoFactory* factory);

/// A twisted C2 quintic spline of three arcs on [1, 8].
QelSplineCurve* MakeQuinticSpline(const QelGeoFactory* factory);

/// A cubic p-NURBS of three arcs on [2, 9] that winds inside a box of (u, v).
QelPNurbs* MakePNurbs(const QelGeoFactory* factory, const QelSurface* surface,
                      const QelSurLimits& box, bool rational = false);

/// The clamped uniform cubic on [0, 1] with poles (10 i, 20 sin 0.5 i, 15 cos 0.3 i).
QelNurbsCurve* MakeWave(const QelGeoFactory* factory, int poleCount);

}  // namespace galvorn
