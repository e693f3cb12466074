#pragma once

#include <unordered_map>
#include <vector>

#include "galvorn/platform/topology/cells.h"

// Wires, loops and shells. A body creates them; see body.h for the conventions of the model.

namespace galvorn {

inline constexpr QelGeometricType QelDomainType = 0x8020004;
inline constexpr QelGeometricType QelWireType = 0x8021005;
inline constexpr QelGeometricType QelLoopType = 0x8022005;
inline constexpr QelGeometricType QelShellType = 0x8023005;

/// Oriented cells of one dimension, which it holds.
class QelDomain : public QelGeometry {
  QEL_DECLARE_GEOMETRY(QelDomain, QelGeometry);

 public:
  bool IsATypeOf(QelGeometricType type) const override {
    return type == QelDomainType || QelGeometry::IsATypeOf(type);
  }

  /// The dimension of its cells, and that of the space in which they lie.
  int GetLowDimension() const { return _Uses.front().cell->GetDimension(); }
  virtual int GetHighDimension() const { return 3; }
  virtual bool IsClosed() const = 0;

  int GetNbCells() const { return static_cast<int>(_Uses.size()); }
  QelCell* GetCell(int rank, short* orientation = nullptr) const;

  /// The distinct cells of a dimension, boundaries included, in order of first use.
  QelListPtrQelCell GetCells(int dimension) const;
  /// The same in a new table, which the caller deletes.
  QelCellHashTable* GetCellTable(int dimension) const;
  /// The same, added to a table.
  void CollectCells(int dimension, QelCellHashTable& table) const;

 protected:
  /// It raises unless there are cells, each with an orientation of +1 or -1.
  QelDomain(const QelGeoFactory* factory, const std::vector<QelCell*>& cells,
            const std::vector<short>& orientations);

  std::vector<short> GetOrientations() const;
  /// The images of the cells, as their own kind.
  template <class Cell>
  std::vector<Cell*> ImagesOfCells(QelCloneManager& manager) const;

 private:
  struct Use {
    QelHold<QelCell> cell;
    short orientation;
  };

  std::vector<Use> _Uses;
};

/// What wires and loops share: bounded edges, each starting at the vertex where the one before
/// ends.
class QelEdgeChain : public QelDomain {
  QEL_DECLARE_CLASS(QelEdgeChain, QelDomain);

 public:
  int GetNbEdges() const { return GetNbCells(); }
  QelEdge* GetEdge(int rank, short* orientation = nullptr) const;

  /// Vertices count from 0 to the number of edges; vertex i lies between edges i and i + 1.
  QelVertex* GetVertex(int index) const;
  QelVertex* GetStartVertex() const { return GetVertex(0); }
  QelVertex* GetEndVertex() const { return GetVertex(GetNbEdges()); }
  /// The first index of the vertex, or -1.
  int GetVertexIndex(const QelVertex* vertex) const;

  bool IsClosed() const override { return GetStartVertex() == GetEndVertex(); }

 protected:
  QelEdgeChain(const QelGeoFactory* factory, const std::vector<QelEdge*>& edges,
               const std::vector<short>& orientations);
};

/// A chain of edges in space.
class QelWire : public QelEdgeChain {
  QEL_DECLARE_GEOMETRY(QelWire, QelEdgeChain);

 public:
  QelWire(const QelGeoFactory* factory, const std::vector<QelEdge*>& edges,
          const std::vector<short>& orientations)
      : QelEdgeChain(factory, edges, orientations) {}

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
};

/// A closed chain of edges that keeps its face on the left in (u, v).
class QelLoop : public QelEdgeChain {
  QEL_DECLARE_GEOMETRY(QelLoop, QelEdgeChain);

 public:
  static constexpr int kOuter = 1;
  static constexpr int kInner = 2;

  QelLoop(const QelGeoFactory* factory, const std::vector<QelEdge*>& edges,
          const std::vector<short>& orientations, bool outer);

  int GetHighDimension() const override { return 2; }
  bool IsOuter() const { return _Outer; }
  int GetLocation() const { return _Outer ? kOuter : kInner; }

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  bool _Outer;
};

/// Faces, each with the orientation of its surface (+1) or the opposite one (-1).
class QelShell : public QelDomain {
  QEL_DECLARE_GEOMETRY(QelShell, QelDomain);

 public:
  QelShell(const QelGeoFactory* factory, const std::vector<QelFace*>& faces,
           const std::vector<short>& orientations);

  QelFace* GetFace(int rank, short* orientation = nullptr) const;
  /// The faces that an edge bounds, in order. A seam gives its face twice.
  const std::vector<QelFace*>& GetFacesOfEdge(const QelEdge* edge) const;

  /// Whether every edge that has a length is used twice.
  bool IsClosed() const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  std::unordered_map<const QelEdge*, std::vector<QelFace*>> _FacesOfEdges;
};

}  // namespace galvorn
