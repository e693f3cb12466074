#pragma once

#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "support/geometry_fixture.h"

namespace galvorn {

using ExtrusionTest = GeometryTest;

/// A sim curve over the curve.
QelEdgeCurve* Edge(const QelGeoFactory* factory, const QelCurve* curve);

/// The distance from the point to its foot on the surface.
double DistanceToSurface(const QelSurface& surface, const QelMathPoint& point);

/// A cubic in the plane y = origin.y, on the side x > origin.x, not perpendicular to Z.
QelNurbsCurve* MeridianSpline(const QelGeoFactory* factory, const QelMathPoint& origin);

/// A cubic that no plane holds.
QelNurbsCurve* TwistedSpline(const QelGeoFactory* factory);

/// An arc of radius 3 about (2, -1, 4), in the plane of that normal.
QelCircle* TiltedArc(const QelGeoFactory* factory, const QelMathDirection& normal);

}  // namespace galvorn
