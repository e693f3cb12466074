#pragma once

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

class QelCurve;

namespace topology_building {

/// A new edge of the body that follows the curve over those limits, from `start` to `end`. An edge
/// curve is used as it is; any other curve gets a sim curve of its own over the limits.
QelEdge* CreateBoundedEdge(QelBody& body, const QelCurve* curve, const QelCrvLimits& limits,
                           QelVertex* start, QelVertex* end);

}  // namespace topology_building
}  // namespace galvorn
