#pragma once

#include <vector>

#include "galvorn/platform/base/string.h"
#include "galvorn/platform/topology/domains.h"

namespace galvorn {

/// A small boundary model: wires and shells, with their faces, edges and vertices.
///
/// Bodies, domains and cells are objects of a factory. Each holds what it rests on and copies
/// nothing, so a wire keeps the very curves it was given and stays whole when they are removed.
/// Removing a body removes the cells, edge curves and points that were made for it, unless another
/// body holds them; it never removes geometry that it was given.
///
/// Domains, cells and edges count from 1. Every list of cells has one stable order: that of the
/// chain for a wire, else that of first use. Orientations and sides are +1 or -1.
///
/// A query for what is absent gives null. A bad index or an inconsistent construction raises
/// `QelTopOpInError` and leaves nothing in the factory.
class QelBody : public QelGeometry {
  QEL_DECLARE_GEOMETRY(QelBody, QelGeometry);

 public:
  explicit QelBody(const QelGeoFactory* factory) : QelGeometry(factory) {}

  QelVertex* CreateVertex(const QelMacroPoint* point = nullptr);
  QelEdge* CreateEdge(const QelEdgeCurve* curve = nullptr, short orientation = 1);
  /// Neighbouring edges must share a vertex. The wire becomes a domain of the body.
  QelWire* CreateWire(const std::vector<QelEdge*>& edges, const std::vector<short>& orientations);
  /// The same, and the chain must close.
  QelLoop* CreateLoop(const std::vector<QelEdge*>& edges, const std::vector<short>& orientations,
                      bool outer);
  /// Each edge needs a p-curve on the surface. There is a loop at least, and one outer loop at
  /// most.
  QelFace* CreateFace(const QelSurface* surface, const std::vector<QelLoop*>& loops);
  /// The shell becomes a domain of the body.
  QelShell* CreateShell(const std::vector<QelFace*>& faces, const std::vector<short>& orientations);

  int GetNbDomains() const { return static_cast<int>(_Domains.size()); }
  QelDomain* GetDomain(int rank) const;
  /// Shares a wire or a shell with the body that made it. One that is already there is ignored.
  void AddDomain(const QelDomain* domain);
  /// The first wire, or null.
  QelWire* GetWire() const;
  int GetNbFaces() const { return GetCells(2).Size(); }

  /// The distinct cells of a dimension: those of the domains, then those that no domain uses.
  QelListPtrQelCell GetCells(int dimension) const;
  /// The same in a new table, which the caller deletes.
  QelCellHashTable* GetCellTable(int dimension) const;

  /// The cells that the body created, in that order, whether a domain uses them or not.
  QelListPtrQelCell GetOwnCells() const;
  /// Holds a cell among those, for copies and streams.
  void AddOwnCell(const QelCell* cell);

  /// Only stored.
  void SetMode(int mode) { _Mode = mode; }
  int GetMode() const { return _Mode; }
  /// Empty when there is none.
  const QelString& GetName() const { return _Name; }
  void SetName(const QelString& name) { _Name = name; }

  void Dump(QelVyrOutput& output) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  void CollectCells(int dimension, QelCellHashTable& table) const;

  std::vector<QelHold<QelDomain>> _Domains;
  std::vector<QelHold<QelCell>> _Cells;
  std::vector<QelHold<QelLoop>> _Loops;
  QelString _Name;
  int _Mode = 0;
};

/// A new body without cells. A null factory raises.
QelBody* QelCreateBody(const QelGeoFactory* factory);

/// A null body is ignored, and has no name.
void QelBodyPutName(QelBody* body, const QelString& name);
QelString QelBodyGetName(const QelBody* body);

/// Queries on bodies.
class QelPGMTopTools {
 public:
  /// No body is polyhedral.
  static bool IsAVyrPolyhedralTopology(const QelBody* /*body*/) { return false; }
};

/// Queries on cells.
class QelTopTools {
 public:
  /// The distinct faces of a shell that an edge bounds. It fills `room` entries, with nulls after
  /// the last face, and answers the number of faces. The body changes nothing.
  static int GetBnddFacesOnShell(const QelEdge* edge, const QelShell* shell, const QelBody* body,
                                 QelFace** faces, int room = 2);
};

}  // namespace galvorn
