/*
 * Builds a body part by part and answers what it contains. The Create methods make each object
 * with the body's factory and keep a hold on it in one of three lists: vertices, edges and faces
 * in _Cells, wires and shells in _Domains, loops in _Loops. Queries by dimension gather cells from
 * the domains as well as from _Cells. CreateImage rebuilds cells and domains through a clone
 * manager.
 */
#include "galvorn/platform/topology/body.h"

#include <algorithm>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/temporary.h"
#include "platform/topology/checks.h"

namespace galvorn {

using namespace topology_checks;

namespace {

/// Holds a new object in a list; it goes with its last holder.
template <class Held, class Object>
Object* Keep(std::vector<QelHold<Held>>& holds, Object* object) {
  holds.emplace_back(object).Remove();
  return object;
}

}  // namespace

QelBody* QelCreateBody(const QelGeoFactory* factory) {
  return RequireOperand(factory, "factory")->Make<QelBody>();
}

QelVertex* QelBody::CreateVertex(const QelMacroPoint* point) {
  return Keep(_Cells, GetFactory()->Make<QelVertex>(point));
}

QelEdge* QelBody::CreateEdge(const QelEdgeCurve* curve, short orientation) {
  return Keep(_Cells, GetFactory()->Make<QelEdge>(curve, orientation));
}

QelWire* QelBody::CreateWire(const std::vector<QelEdge*>& edges,
                             const std::vector<short>& orientations) {
  return Keep(_Domains, GetFactory()->Make<QelWire>(edges, orientations));
}

QelLoop* QelBody::CreateLoop(const std::vector<QelEdge*>& edges,
                             const std::vector<short>& orientations, bool outer) {
  return Keep(_Loops, GetFactory()->Make<QelLoop>(edges, orientations, outer));
}

QelFace* QelBody::CreateFace(const QelSurface* surface, const std::vector<QelLoop*>& loops) {
  return Keep(_Cells, GetFactory()->Make<QelFace>(surface, loops));
}

QelShell* QelBody::CreateShell(const std::vector<QelFace*>& faces,
                               const std::vector<short>& orientations) {
  return Keep(_Domains, GetFactory()->Make<QelShell>(faces, orientations));
}

QelDomain* QelBody::GetDomain(int rank) const {
  return _Domains[IndexOfRank(rank, GetNbDomains())].Get();
}

void QelBody::AddDomain(const QelDomain* domain) {
  Require(domain && !domain->IsATypeOf(QelLoopType), "wire or shell");
  const auto isSame = [&](const QelHold<QelDomain>& held) { return held.Get() == domain; };
  // An object already in the list is not added again. The test is by address, so an equal copy
  // still gets in.
  if (std::none_of(_Domains.begin(), _Domains.end(), isSame)) _Domains.emplace_back(domain);
}

// Gives the first wire in list order, or null when there are only shells or no domains.
QelWire* QelBody::GetWire() const {
  for (const QelHold<QelDomain>& domain : _Domains) {
    if (QelWire* wire = QelCast<QelWire>(domain.Get())) return wire;
  }
  return nullptr;
}

void QelBody::CollectCells(int dimension, QelCellHashTable& table) const {
  // The domains go first because the body comparison counts their cells and takes those that
  // follow as the cells outside them.
  for (const QelHold<QelDomain>& domain : _Domains) domain->CollectCells(dimension, table);
  for (const QelHold<QelCell>& cell : _Cells) {
    if (cell->GetDimension() == dimension) table.Add(cell.Get());
  }
}

QelListPtrQelCell QelBody::GetCells(int dimension) const {
  QelCellHashTable table;
  CollectCells(dimension, table);
  return table.GetCells();
}

// The caller owns the returned table and must delete it, whereas GetCells keeps its table local
// and hands back a list.
QelCellHashTable* QelBody::GetCellTable(int dimension) const {
  auto* table = new QelCellHashTable;
  CollectCells(dimension, *table);
  return table;
}

QelListPtrQelCell QelBody::GetOwnCells() const {
  QelListPtrQelCell cells;
  for (const QelHold<QelCell>& cell : _Cells) cells.Append(cell.Get());
  return cells;
}

void QelBody::AddOwnCell(const QelCell* cell) { _Cells.emplace_back(RequireOperand(cell, "cell")); }

void QelBody::Dump(QelVyrOutput& output) const {
  QelGeometry::Dump(output);
  output << "  \"" << _Name << "\": " << GetNbDomains() << " domains, " << GetNbFaces()
         << " faces, " << GetCells(1).Size() << " edges, " << GetCells(0).Size() << " vertices\n";
}

QelGeometry* QelBody::CreateImage(QelCloneManager& manager) const {
  QelTemporary<QelBody> image(QelCreateBody(manager.GetFactory()));
  // Cells and domains are added in their present order, since the body comparison pairs domains
  // and cells by rank.
  for (const QelHold<QelCell>& cell : _Cells) {
    image->AddOwnCell(manager.ImageOfComponent(cell.Get()));
  }
  for (const QelHold<QelDomain>& domain : _Domains) {
    image->AddDomain(manager.ImageOfComponent(domain.Get()));
  }
  image->_Name = _Name;
  image->_Mode = _Mode;
  return image.Release();
}

void QelBodyPutName(QelBody* body, const QelString& name) {
  if (body) body->SetName(name);
}

QelString QelBodyGetName(const QelBody* body) { return body ? body->GetName() : QelString(); }

int QelTopTools::GetBnddFacesOnShell(const QelEdge* edge, const QelShell* shell,
                                     const QelBody* /*body*/, QelFace** faces, int room) {
  std::vector<QelFace*> found = RequireOperand(shell, "shell")->GetFacesOfEdge(edge);
  // Only repeats that stand next to each other are dropped, and the order of the faces stays as it
  // was.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  const int count = static_cast<int>(found.size());
  // Slots beyond the faces found are set to null. The count returned may exceed the room: with 3
  // faces and room for 2, two are stored and 3 is returned.
  for (int i = 0; i < room; ++i) faces[i] = i < count ? found[i] : nullptr;
  return count;
}

}  // namespace galvorn
