#pragma once

#include <functional>
#include <string>
#include <vector>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/generic_ruled_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/section_surface.h"
#include "galvorn/platform/geometry/sweep_surface.h"

// Regular surfaces for tests, some tens of units across. They are asymmetric on purpose: tilted,
// away from the origin, with uneven knots, unequal degrees and ranges that do not start at 0.

namespace galvorn::sample_surfaces {

/// The right-handed frame, aligned with nothing, in which the analytic samples lie.
QelMathAxis Frame();

/// Through the frame, on [-20, 35] x [-10, 25].
QelPlane* Plane(const QelGeoFactory& factory);
/// Radius 12, heights -5 to 30, angles 0.4 to 4.
QelCylinder* Cylinder(const QelGeoFactory& factory);
/// Base radius 8, angle 1.1, angles -0.7 to 2.5, slant 2 to 27.
QelCone* Cone(const QelGeoFactory& factory);
/// Radius 15, longitudes 0.3 to 4.1, latitudes -0.9 to 1.2.
QelSphere* Sphere(const QelGeoFactory& factory);
/// Radii 25 and 7, major angles -0.5 to 3.4, minor angles 0.6 to 5.
QelTorus* Torus(const QelGeoFactory& factory);
/// A cubic of three arcs on [2, 30], turned from 0.3 to 2.9 about the frame's axis.
QelRevolutionSurface* Revolution(const QelGeoFactory& factory);
/// The same cubic, moved obliquely from -4 to 21.
QelTabulatedCylinder* Tabulated(const QelGeoFactory& factory);
/// The surface on two knot vectors whose pole of ranks (i, j) is `place(u, v)`, at the vectors'
/// Greville abscissae u of rank i and v of rank j, and whose weight there is `weigh(u, v)` where it
/// is rational (ignored otherwise). The poles are visited row by row, u's rank first.
QelNurbsSurface* OverGrevilleAbscissae(const QelGeoFactory& factory, const QelKnotVector& knotsU,
                                       const QelKnotVector& knotsV, bool rational,
                                       const std::function<QelMathPoint(double, double)>& place,
                                       const std::function<double(double, double)>& weigh);
/// A gently waving sheet of 3 x 2 patches with simple inner knots, on [2, 42] x [-5, 20]. Su and Sv
/// are near the world's x and y and near unit length, so the normal is near z.
QelNurbsSurface* Nurbs(const QelGeoFactory& factory, bool rational = false, int degreeU = 3,
                       int degreeV = 4);
/// A tube, periodic in u on [1, 61], of degrees 3 and 2.
QelNurbsSurface* PeriodicNurbs(const QelGeoFactory& factory);
/// 1.5 above `Nurbs(factory, true, 5, 4)`, which goes with it.
QelOffsetSurface* Offset(const QelGeoFactory& factory);
/// `Nurbs(factory, false, 5, 3)` wrapped and taken over, with limits inside its own.
QelSweepSurface* Sweep(const QelGeoFactory& factory);
/// Between two curved directrices sampled at u = 3, 7, 15, 18 and 26, some 8 to 11 apart.
QelGenericRuledSurface* GenericRuled(const QelGeoFactory& factory);
/// Sections along the frame's first axis, from u = 2 to 14, of radius 3.2 to 4.4 and opening 1.22
/// to 1.34.
QelSectionSurface* Section(const QelGeoFactory& factory);
/// A rolling fillet on `Section`, between two planes that it touches along two p-lines. All of
/// them go with it.
QelFilletSurface* Fillet(const QelGeoFactory& factory);

struct Sample {
  std::string name;
  QelSurface* surface;
};

/// One of each of the above, and the rational sheet too.
std::vector<Sample> OneOfEachKind(const QelGeoFactory& factory);

}  // namespace galvorn::sample_surfaces
