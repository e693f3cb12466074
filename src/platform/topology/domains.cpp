/*
 * Keeps ordered lists of oriented cells and builds wires, loops and shells on them. The base
 * constructor checks and holds the cells; an edge chain then checks that neighbours share a
 * vertex, and a loop that the chain closes. Collecting cells of a lower dimension descends from
 * faces through their loops to edges and vertices, with a table that drops repeats. Images are
 * built through the same constructors, so a cloned domain passes the same checks.
 */
#include "galvorn/platform/topology/domains.h"

#include <algorithm>

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "platform/topology/checks.h"

namespace galvorn {

using namespace topology_checks;

namespace {

// A vector of edges or faces does not convert to a vector of cells, so the pointers are converted
// one by one. Nulls pass through and are refused by the base constructor.
template <class Cell>
std::vector<QelCell*> AsCells(const std::vector<Cell*>& cells) {
  return {cells.begin(), cells.end()};
}

}  // namespace

QelDomain::QelDomain(const QelGeoFactory* factory, const std::vector<QelCell*>& cells,
                     const std::vector<short>& orientations)
    : QelGeometry(factory) {
  // An empty domain is refused, so code that holds a domain may rely on rank 1.
  Require(!cells.empty() && cells.size() == orientations.size(), "number of cells");
  for (std::size_t i = 0; i < cells.size(); ++i) {
    _Uses.push_back(
        {QelHold<QelCell>(RequireOperand(cells[i], "cell")), RequireSign(orientations[i])});
  }
}

QelCell* QelDomain::GetCell(int rank, short* orientation) const {
  const Use& use = _Uses[IndexOfRank(rank, GetNbCells())];
  if (orientation) *orientation = use.orientation;
  return use.cell.Get();
}

void QelDomain::CollectCells(int dimension, QelCellHashTable& table) const {
  for (const Use& use : _Uses) {
    const QelCell* cell = use.cell.Get();
    if (cell->GetDimension() == dimension) {
      // A cell of the dimension asked for is taken as it is, without going further down.
      table.Add(cell);
    } else if (const QelFace* face = QelCast<QelFace>(cell)) {
      for (int rank = 1; rank <= face->GetNbDomains(); ++rank) {
        face->GetDomain(rank)->CollectCells(dimension, table);
      }
    } else if (dimension == 0) {
      // The cast relies on domains holding only faces and edges. The vertices enter in the
      // direction of use: an edge used with -1 gives its end vertex first.
      const auto* edge = static_cast<const QelEdge*>(cell);
      table.Add(edge->GetVertex(use.orientation));
      table.Add(edge->GetVertex(-use.orientation));
    }
  }
}

QelListPtrQelCell QelDomain::GetCells(int dimension) const {
  QelCellHashTable table;
  CollectCells(dimension, table);
  return table.GetCells();
}

QelCellHashTable* QelDomain::GetCellTable(int dimension) const {
  // The table is made anew on each call and belongs to the caller.
  auto* table = new QelCellHashTable;
  CollectCells(dimension, *table);
  return table;
}

std::vector<short> QelDomain::GetOrientations() const {
  std::vector<short> orientations;
  for (const Use& use : _Uses) orientations.push_back(use.orientation);
  return orientations;
}

template <class Cell>
std::vector<Cell*> QelDomain::ImagesOfCells(QelCloneManager& manager) const {
  std::vector<Cell*> images;
  for (const Use& use : _Uses) {
    // The cast is unchecked, so `Cell` must be the type the domain was built from. The images keep
    // the order of the uses and so still match GetOrientations.
    images.push_back(manager.ImageOfComponent(static_cast<const Cell*>(use.cell.Get())));
  }
  return images;
}

// ---- Wires and loops ----

QelEdgeChain::QelEdgeChain(const QelGeoFactory* factory, const std::vector<QelEdge*>& edges,
                           const std::vector<short>& orientations)
    : QelDomain(factory, AsCells(edges), orientations) {
  // This comes before the comparison of vertices: two missing vertices are both null and would
  // pass for a shared one.
  for (const QelEdge* edge : edges) Require(edge->IsBounded(), "bounded edge");
  // Vertex i lies after edge i, and `edges[i]` is the edge of rank i + 1. Three edges are thus
  // compared at vertices 1 and 2; whether vertex 3 is vertex 0 matters only to a loop.
  for (int i = 1; i < GetNbEdges(); ++i) {
    Require(GetVertex(i) == edges[i]->GetVertex(orientations[i]), "shared vertex");
  }
}

QelEdge* QelEdgeChain::GetEdge(int rank, short* orientation) const {
  return static_cast<QelEdge*>(GetCell(rank, orientation));
}

// Index 0 is the vertex before the first edge and index i the one after edge i, so n edges have
// indices 0 to n. An edge used with -1 is left at side +1, its start.
QelVertex* QelEdgeChain::GetVertex(int index) const {
  short orientation = 0;
  const QelEdge* edge = GetEdge(index == 0 ? 1 : index, &orientation);
  return edge->GetVertex(index == 0 ? orientation : -orientation);
}

int QelEdgeChain::GetVertexIndex(const QelVertex* vertex) const {
  // In a closed chain the first vertex also stands at the last index; the search answers 0 for it.
  // A vertex that is not in the chain gives -1.
  for (int index = 0; index <= GetNbEdges(); ++index) {
    if (GetVertex(index) == vertex) return index;
  }
  return -1;
}

QelGeometry* QelWire::CreateImage(QelCloneManager& manager) const {
  return manager.GetFactory()->Make<QelWire>(ImagesOfCells<QelEdge>(manager), GetOrientations());
}

QelLoop::QelLoop(const QelGeoFactory* factory, const std::vector<QelEdge*>& edges,
                 const std::vector<short>& orientations, bool outer)
    : QelEdgeChain(factory, edges, orientations), _Outer(outer) {
  Require(IsClosed(), "closed loop");
}

QelGeometry* QelLoop::CreateImage(QelCloneManager& manager) const {
  return manager.GetFactory()->Make<QelLoop>(ImagesOfCells<QelEdge>(manager), GetOrientations(),
                                             _Outer);
}

// ---- Shells ----

QelShell::QelShell(const QelGeoFactory* factory, const std::vector<QelFace*>& faces,
                   const std::vector<short>& orientations)
    : QelDomain(factory, AsCells(faces), orientations) {
  for (QelFace* face : faces) {
    for (int i = 1; i <= face->GetNbDomains(); ++i) {
      const QelLoop* loop = face->GetDomain(i);
      // A face is entered once for each use of the edge, so a seam lists the same face twice.
      // IsClosed counts on this.
      for (int j = 1; j <= loop->GetNbEdges(); ++j) _FacesOfEdges[loop->GetEdge(j)].push_back(face);
    }
  }
}

QelFace* QelShell::GetFace(int rank, short* orientation) const {
  return static_cast<QelFace*>(GetCell(rank, orientation));
}

const std::vector<QelFace*>& QelShell::GetFacesOfEdge(const QelEdge* edge) const {
  // The method answers a reference, so an edge outside the shell needs an empty list that outlives
  // the call.
  static const std::vector<QelFace*> kNone;
  const auto found = _FacesOfEdges.find(edge);
  return found == _FacesOfEdges.end() ? kNone : found->second;
}

bool QelShell::IsClosed() const {
  const double resolution = GetFactory()->GetResolution();
  // Each edge must be used exactly twice: one use leaves a free border, and three do not count as
  // closed either. Edges shorter than the resolution are let off, as a side collapsed to a point
  // has no neighbour to share it with.
  return std::all_of(_FacesOfEdges.begin(), _FacesOfEdges.end(), [&](const auto& entry) {
    return entry.second.size() == 2 || entry.first->GetLength() < resolution;
  });
}

QelGeometry* QelShell::CreateImage(QelCloneManager& manager) const {
  return manager.GetFactory()->Make<QelShell>(ImagesOfCells<QelFace>(manager), GetOrientations());
}

}  // namespace galvorn
