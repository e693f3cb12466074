#include "galvorn/platform/geometry/global_foot.h"

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// The level of the searches of a foot on this thread (`QelFormerFeetWithinReach`).
constinit thread_local int feetLevel = kQelCurrentLevel;

/// Looked up at each call, which only a miss of the geometry's own search makes, so that nothing
/// depends on when the analysis layer registered it.
template <class Search, class Geometry, class Limits, class Param>
bool FindWithin(const char* name, const Geometry& geometry, const Limits& limits,
                const QelMathPoint& point, double reach, Param& foot) {
  Search* search = QelVyrDynamicFunction<Search>(kQelPlatformLibrary, name);
  if (search == nullptr) return false;
  try {
    return search(geometry, limits, point, reach, foot);
  } catch (const QelError&) {
    return false;  // a geometry that is not finite has no foot to give
  }
}

}  // namespace

QelFormerFeetWithinReach::QelFormerFeetWithinReach(int level) : _Before(feetLevel) {
  feetLevel = level;
}

QelFormerFeetWithinReach::~QelFormerFeetWithinReach() { feetLevel = _Before; }

int QelFormerFeetWithinReach::Level() { return feetLevel; }

bool QelFindFootWithin(const QelCurve& curve, const QelCrvLimits& limits, const QelMathPoint& point,
                       double reach, QelCrvParam& foot) {
  return FindWithin<QelCurveFootWithin>("QelFindCurveFootWithin", curve, limits, point, reach,
                                        foot);
}

bool QelFindFootWithin(const QelSurface& surface, const QelSurLimits& limits,
                       const QelMathPoint& point, double reach, QelSurParam& foot) {
  return FindWithin<QelSurfaceFootWithin>("QelFindSurfaceFootWithin", surface, limits, point, reach,
                                          foot);
}

}  // namespace galvorn
