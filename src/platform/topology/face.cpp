/*
 * Bounds a surface by loops, of which the outer one, if there is one, has rank 1. The constructor
 * makes sure that the curve of each edge has a p-curve on the surface, and GetBorders then turns a
 * loop into p-curve pieces with their range and sense. The box in parameters is gathered from
 * those borders and the box in space from the box in parameters; both are computed when first
 * asked for and then kept.
 */
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/topology/domains.h"
#include "platform/topology/checks.h"

namespace galvorn {

using namespace topology_checks;

QelFace::QelFace(const QelGeoFactory* factory, const QelSurface* surface,
                 const std::vector<QelLoop*>& loops)
    : QelCell(factory), _Surface(RequireOperand(surface, "surface")) {
  Require(!loops.empty(), "loop");
  for (const QelLoop* loop : loops) {
    for (int rank = 1; rank <= RequireOperand(loop, "loop")->GetNbEdges(); ++rank) {
      RequireOperand(loop->GetEdge(rank)->GetCurve()->GetPCurve(surface), "p-curve");
    }
    // An outer loop goes to the front, so a look at the front is enough to find an earlier one.
    // Loops given as inner, outer, inner are kept as outer, inner, inner.
    Require(!loop->IsOuter() || _Loops.empty() || !_Loops.front()->IsOuter(), "one outer loop");
    _Loops.emplace(loop->IsOuter() ? _Loops.begin() : _Loops.end(), loop);
  }
}

QelGeometry* QelFace::GetGeometry() const { return _Surface.Get(); }

QelLoop* QelFace::GetDomain(int rank) const {
  return _Loops[IndexOfRank(rank, GetNbDomains())].Get();
}

QelListPtrQelEdge QelFace::GetEdges() const {
  // The table lists a seam once although its loop uses it twice, and keeps the order of first use.
  QelCellHashTable table;
  for (const QelHold<QelLoop>& loop : _Loops) loop->CollectCells(1, table);
  QelListPtrQelEdge edges(table.Size());
  for (QelCell* cell : table.GetCells()) edges.Append(static_cast<QelEdge*>(cell));
  return edges;
}

std::vector<QelFace::Border> QelFace::GetBorders(int loopRank) const {
  const QelLoop* loop = GetDomain(loopRank);
  std::vector<Border> borders;
  for (int rank = 1; rank <= loop->GetNbEdges(); ++rank) {
    short side = 0;
    short orientation = 0;
    QelCrvParam start, end;
    const QelEdge* edge = loop->GetEdge(rank, &side);
    QelPCurve* pcurve = edge->GetPCurveOnFace(this, side, &orientation, &start, &end);
    // `side` is the loop against the edge and `orientation` the edge against the p-curve, so their
    // product is the loop against the p-curve: -1 and -1 give +1, a p-curve run forward. The
    // limits are on the p-curve.
    borders.push_back(
        {RequireOperand(pcurve, "p-curve"), {start, end}, static_cast<short>(side * orientation)});
  }
  return borders;
}

const QelSurLimits& QelFace::Get2DBoundingBox() const {
  if (_Box2D) return *_Box2D;
  // Without an outer loop the face goes as far as its surface.
  QelSurLimits box = _Loops.front()->IsOuter() ? QelSurLimits() : _Surface->GetLimits();
  for (int rank = 1; rank <= GetNbDomains(); ++rank) {
    for (const Border& border : GetBorders(rank)) {
      box.AddInside(border.pcurve->GetUVBox(border.limits));
    }
  }
  box.SetReference(_Surface->GetParamReference());
  return _Box2D.emplace(box);
}

const QelMathBox& QelFace::GetBoundingBox() const {
  // This is the box of the surface over the whole parameter box, so it may reach beyond the face
  // itself.
  if (!_Box) _Box = _Surface->GetBoundingBox(Get2DBoundingBox());
  return *_Box;
}

QelGeometry* QelFace::CreateImage(QelCloneManager& manager) const {
  std::vector<QelLoop*> loops;
  // The loops are passed in their stored order, outer first, so each has the same rank in the
  // image.
  for (const QelHold<QelLoop>& loop : _Loops) loops.push_back(manager.ImageOfComponent(loop.Get()));
  return manager.GetFactory()->Make<QelFace>(manager.ImageOfSupport(GetSurface()), loops);
}

}  // namespace galvorn
