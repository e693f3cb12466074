#include "platform/analysis/search/kept_trees.h"

#include <type_traits>
#include <vector>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/shape_cache.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn::analysis {
namespace {

/// A few ranges of one geometry: a caller that moves its limits from query to query builds as many
/// trees as it did before, and no more are kept.
constexpr std::size_t kMostTreesPerGeometry = 4;

/// The trees of one geometry, newest last.
class KeptTrees final : public QelShapeCache {
 public:
  template <class Tree, class Matches, class Build>
  std::shared_ptr<const Tree> Find(const Matches& matches, const Build& build) {
    std::vector<std::shared_ptr<const Tree>>& trees = List<Tree>();
    for (const auto& tree : trees) {
      if (matches(*tree)) return tree;
    }
    if (trees.size() == kMostTreesPerGeometry) trees.erase(trees.begin());
    trees.push_back(build());
    return trees.back();
  }

 private:
  template <class Tree>
  std::vector<std::shared_ptr<const Tree>>& List() {
    if constexpr (std::is_same_v<Tree, CurveTree>) {
      return _Curves;
    } else {
      return _Surfaces;
    }
  }

  std::vector<std::shared_ptr<const CurveTree>> _Curves;
  std::vector<std::shared_ptr<const SurfaceTree>> _Surfaces;
};

/// The trees kept with the geometry, made when it has none yet; null when its kind keeps none.
KeptTrees* TreesOf(const QelGeometry& geometry) {
  if (!QelKeepsShapeCache(geometry)) return nullptr;
  // Only this file puts a cache on a curve or a surface.
  if (auto* kept = static_cast<KeptTrees*>(QelGetShapeCache(geometry))) return kept;
  return static_cast<KeptTrees*>(QelSetShapeCache(geometry, std::make_unique<KeptTrees>()));
}

}  // namespace

std::shared_ptr<const CurveTree> KeptCurveTree(const CurveEvaluator& curve,
                                               const QelMathInterval& range, PieceShape shape) {
  KeptTrees* trees = curve.Curve() ? TreesOf(*curve.Curve()) : nullptr;
  if (!trees) return nullptr;
  return trees->Find<CurveTree>(
      [&](const CurveTree& tree) { return tree.Range() == range && tree.Shape() == shape; },
      [&] { return std::make_shared<const CurveTree>(curve, range, shape); });
}

std::shared_ptr<const SurfaceTree> KeptSurfaceTree(const QelSurface& surface, const UVBox& domain,
                                                   PieceShape shape) {
  KeptTrees* trees = TreesOf(surface);
  if (!trees) return nullptr;
  return trees->Find<SurfaceTree>(
      [&](const SurfaceTree& tree) { return tree.Domain() == domain && tree.Shape() == shape; },
      [&] { return std::make_shared<const SurfaceTree>(surface, domain, shape); });
}

}  // namespace galvorn::analysis
