#pragma once

#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// A new body of one wire, with one edge per curve, in order.
///
/// Each edge has orientation +1 on a sim curve of its curve, or on the curve itself when that is an
/// edge curve; the wire holds the given orientations. Unset limits stand for the curve's own. Gaps
/// are allowed. A closed wire shares its first and last vertex.
QelBody* QelCreateWireBody(const QelGeoFactory* factory, const std::vector<QelCurve*>& curves,
                           const std::vector<QelCrvLimits>& limits,
                           const std::vector<short>& orientations, bool closed);

/// A new body of one shell with one face, bounded by four p-lines that start with the side of low
/// v. A collapsed side keeps its edge. Empty limits stand for the surface's own.
QelBody* QelCreateFaceBody(const QelGeoFactory* factory, const QelSurface* surface,
                           const QelSurLimits& limits);

/// A new body of faces, one per surface and in that order, each bounded as `QelCreateFaceBody`
/// bounds it; empty limits stand for the surface's own.
///
/// Sides of faces that coincide within the tolerance, end to end, become one edge with shared
/// vertices; its curve is a `QelMergedCurve` of the two p-lines. A face may meet itself, along a
/// seam. Each set of faces that such edges connect is one shell, in the order of its first face,
/// and the faces of a shell are oriented so that every shared edge is run once each way: the first
/// face of each shell keeps the orientation of its surface.
///
/// A null surface raises `QelGeometricObjectsInputError` 0x20003. Limits that do not match the
/// surfaces in number or are flat, a tolerance that is not positive, a side shared by three faces
/// and faces that cannot be oriented alike raise 0x20008. Nothing is left in the factory then.
QelBody* QelCreateShellBody(const QelGeoFactory* factory, const std::vector<QelSurface*>& surfaces,
                            const std::vector<QelSurLimits>& limits, double tolerance);

/// 0 when the bodies are equal, else 1; two nulls are equal. A tolerance of 0 stands for the
/// resolution of the first body.
///
/// Domains and cells are paired in order. Each edge or face is sampled and measured against its
/// partner by least distance, both ways, and paired edges must run the same way. The bodies may lie
/// in different factories. The distances run at level 0.
int QelCompareBodies(const QelBody* first, const QelBody* second, double tolerance = 0);

/// The same with the distances at the level of a configuration, which may be null; below the level
/// that gives it to them they run at level 0.
int QelCompareBodies(const QelSoftwareConfiguration* configuration, const QelBody* first,
                     const QelBody* second, double tolerance = 0);

}  // namespace galvorn
