// The global search of a foot that the geometry asks for where its own search misses.

#include "galvorn/platform/geometry/global_foot.h"

#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/search/kept_trees.h"
#include "platform/analysis/search/nearest_on_curve.h"
#include "platform/analysis/search/nearest_on_surface.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {

using namespace analysis;

// Searches the whole range of the limits through a tree of the curve and answers true only for a
// foot no farther than `reach`; on false, `foot` keeps the value the caller gave it.
bool QelFindCurveFootWithin(const QelCurve& curve, const QelCrvLimits& limits,
                            const QelMathPoint& point, double reach, QelCrvParam& foot) {
  const CurveEvaluator evaluator(curve);
  const QelMathInterval range = RangeOf(limits);
  // Shared ownership keeps the tree alive through the search even if a later query with another
  // range drops it from the geometry's few kept ones.
  std::shared_ptr<const CurveTree> tree = KeptCurveTree(evaluator, range, PieceShape::kAnyBezier);
  // A curve whose kind keeps no cache gets a tree for this call alone.
  if (!tree) tree = std::make_shared<const CurveTree>(evaluator, range, PieceShape::kAnyBezier);
  NearestHints hints;
  hints.upperBound = reach;
  const CurveFoot found = NearestOnCurve(*tree, point, hints);
  // Negated so that a NaN distance also counts as a miss; a distance equal to `reach` is a hit.
  if (!(found.distance <= reach)) return false;
  foot = ParamWithin(curve, range, found.t);
  return true;
}
QEL_EXPORT_FUNCTION_IN(kQelPlatformLibrary, QelFindCurveFootWithin);

bool QelFindSurfaceFootWithin(const QelSurface& surface, const QelSurLimits& limits,
                              const QelMathPoint& point, double reach, QelSurParam& foot) {
  const UVBox domain = BoxOf(limits);
  std::shared_ptr<const SurfaceTree> tree =
      KeptSurfaceTree(surface, domain, PieceShape::kAnyBezier);
  if (!tree) tree = std::make_shared<const SurfaceTree>(surface, domain, PieceShape::kAnyBezier);
  const int level = QelFormerFeetWithinReach::Level();
  // Below the named level the search runs on default rules, whatever `NearestRulesAt` would give
  // for that level.
  const NearestRules rules =
      level >= QelVyrVersionLevel_NearestPoint_RoundingTiesHalvedFeetWithinReach
          ? NearestRulesAt(level)
          : NearestRules{};
  const GapMinimum found = NearestOnSurface(*tree, point, std::nullopt, reach, rules);
  // As for curves, `foot` is written only past this test.
  if (!(found.distance <= reach)) return false;
  foot = ParamWithin(surface, domain, found.at);
  return true;
}
QEL_EXPORT_FUNCTION_IN(kQelPlatformLibrary, QelFindSurfaceFootWithin);

}  // namespace galvorn
