#pragma once

#include <memory>

#include "platform/analysis/search/curve_tree.h"
#include "platform/analysis/search/surface_tree.h"

namespace galvorn::analysis {

/// The tree of a range of a curve, kept with the curve and shared by every search on it, when its
/// kind keeps one (see `QelKeepsShapeCache`); otherwise null. The holder keeps the tree alive, but
/// it is the curve's only until the curve next changes: ask again at each search.
std::shared_ptr<const CurveTree> KeptCurveTree(const CurveEvaluator& curve,
                                               const QelMathInterval& range, PieceShape shape);

/// The same for a rectangle of a surface.
std::shared_ptr<const SurfaceTree> KeptSurfaceTree(const QelSurface& surface, const UVBox& domain,
                                                   PieceShape shape);

}  // namespace galvorn::analysis
