#pragma once

#include "galvorn/extrusion/linear_extruder.h"
#include "galvorn/extrusion/revolution_extruder.h"

// How to extrude or revolve one profile curve, in this order:
//
// 1. Make the extruder: `QelCreateExtruder(factory, axis, configuration)` turns about the axis's
//    third direction, `QelCreateExtruder(factory, point, configuration)` translates from the point
//    where the profile stands, which lies on the line of the center.
// 2. Give the profile and the center as edge curves, `factory->CreateSimCurve(curve)`; a plain
//    curve raises 0x2000c. A revolution's center is an arc of a circle about the axis, in a plane
//    normal to it (`CreateCircle(radius, plane through the axis's origin spanned by its first two
//    directions, startAngle, endAngle)`): the profile turns through the arc's angles, and the
//    radius does not matter. This is not checked: an arc about another point turns the profile
//    through other angles. A translation's center is a line from the point (0x2000e otherwise).
// 3. `extruder->CreateExtruded(profile, nullptr, center, nullptr, {}, {}, {}, QelPGMExtruder::C1)`:
//    null limits are the edge curves' own. The three lists hold the objects already made for
//    neighbouring pairs of a profile and a center, with one geometry and one sign each: they are
//    empty for a lone profile. The continuity says how the center goes on at an element shared
//    with a neighbour (C1 shares the results' geometry, C0 intersects them at a sharp junction):
//    alone, C0 and C1 give the same surface.
// 4. `GetResult()`, keys all null, gives the object's own result: a surface for a curve along a
//    curve, a curve for a point along a curve. It stays in the factory. The extruded object and the
//    extruder may be deleted in either order.
//
// For one profile alone the factory does the same in one call:
// `QelGeoFactory::CreateRevolutionSurface(profile, axis, startAngle, endAngle)` gives the very
// surface of the revolution extruder, and `CreateTabulatedCylinder(profile, limits, direction,
// start, end)` a profile moved along a direction. The extruders serve bodies, whose neighbouring
// faces, edges and vertices share their results.

namespace galvorn {

/// The revolution extruder about the axis; null for a null factory. The caller deletes it. An axis
/// that is not finite, or whose origin lies past the model size, raises
/// `QelGeometricObjectsInputError` 0x20008 "Axis".
QelExtruderByCircle* QelCreateExtruder(QelGeoFactory* factory, const QelMathAxis& axis,
                                       QelSoftwareConfiguration* configuration);

/// The linear extruder whose profile stands at the point; null for a null factory. A point that is
/// not finite, or lies past the model size, raises `QelGeometricObjectsInputError` 0x20008 "Point".
QelExtruderByLine* QelCreateExtruder(QelGeoFactory* factory, const QelMathPoint& point,
                                     QelSoftwareConfiguration* configuration);

}  // namespace galvorn
