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

/// While it lives, the global searches of a foot within a reach on this thread search as at
/// `level`: below `QelVyrVersionLevel_NearestPoint_RoundingTiesHalvedFeetWithinReach` by the
/// oldest rules of the nearest point, which read the nets of a rational patch at an infinite
/// distance until they find a place within the reach; from it on by the rules of that level. Feet
/// have no level of their own: a replay holds one of these at its record's level, so that a record
/// of an older build finds the same feet. Outside any, the newest rules hold. Scopes nest; the
/// innermost holds. The descents of `QelDescendToSurface`, and the analysis operators given no
/// configuration, run at this level too.
class QelFormerFeetWithinReach {
 public:
  explicit QelFormerFeetWithinReach(int level);
  ~QelFormerFeetWithinReach();
  QelFormerFeetWithinReach(const QelFormerFeetWithinReach&) = delete;
  QelFormerFeetWithinReach& operator=(const QelFormerFeetWithinReach&) = delete;

  /// The level at which the searches of a foot on this thread search.
  static int Level();

 private:
  int _Before;
};

/// Calls the exported search; false when it is not there, or when the geometry cannot be searched
/// (it is not finite). Never raises.
bool QelFindFootWithin(const QelCurve& curve, const QelCrvLimits& limits, const QelMathPoint& point,
                       double reach, QelCrvParam& foot);
bool QelFindFootWithin(const QelSurface& surface, const QelSurLimits& limits,
                       const QelMathPoint& point, double reach, QelSurParam& foot);

}  // namespace galvorn
