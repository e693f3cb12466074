#pragma once

#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelMathPoint;

/// The library under which the analysis layer exports its global search of a foot.
inline constexpr const char* kQelPlatformLibrary = "QelPlatform";

/// The global search of the nearest point, restricted to the points within `reach` of the given
/// one, over limits. It answers false, and leaves `foot` alone, when there is none. The analysis
/// layer, which lies above the geometry, exports it under the names "QelFindCurveFootWithin" and
/// "QelFindSurfaceFootWithin"; the geometry asks for it where its own search misses.
using QelCurveFootWithin = bool(const QelCurve& curve, const QelCrvLimits& limits,
                                const QelMathPoint& point, double reach, QelCrvParam& foot);
using QelSurfaceFootWithin = bool(const QelSurface& surface, const QelSurLimits& limits,
                                  const QelMathPoint& point, double reach, QelSurParam& foot);

/// Calls the exported search; false when it is not there, or when the geometry cannot be searched
/// (it is not finite). Never raises.
bool QelFindFootWithin(const QelCurve& curve, const QelCrvLimits& limits, const QelMathPoint& point,
                       double reach, QelCrvParam& foot);
bool QelFindFootWithin(const QelSurface& surface, const QelSurLimits& limits,
                       const QelMathPoint& point, double reach, QelSurParam& foot);

}  // namespace galvorn
