#pragma once

#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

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

/// 0 when the bodies are equal, else 1; two nulls are equal. A tolerance of 0 stands for the
/// resolution of the first body.
///
/// Domains and cells are paired in order. Each edge or face is sampled and measured against its
/// partner by least distance, both ways, and paired edges must run the same way. The bodies may lie
/// in different factories.
int QelCompareBodies(const QelBody* first, const QelBody* second, double tolerance = 0);

}  // namespace galvorn
