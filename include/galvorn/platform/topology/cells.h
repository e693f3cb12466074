#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/topology/forward.h"

// Vertices, edges and faces. A body creates them; see body.h for the conventions of the model.

namespace galvorn {

inline constexpr QelGeometricType QelCellType = 0x8010004;
inline constexpr QelGeometricType QelVertexType = 0x8012005;
inline constexpr QelGeometricType QelFaceType = 0x8013005;

/// The sides of an edge.
inline constexpr short QelSideStart = 1;
inline constexpr short QelSideEnd = -1;

/// A vertex, an edge or a face. It holds its geometry, and its identifier is its tag.
class QelCell : public QelGeometry {
  QEL_DECLARE_GEOMETRY(QelCell, QelGeometry);

 public:
  bool IsATypeOf(QelGeometricType type) const override {
    return type == QelCellType || QelGeometry::IsATypeOf(type);
  }

  /// 0, 1 or 2.
  virtual int GetDimension() const = 0;
  /// The macro point, the edge curve or the surface; null while there is none.
  virtual QelGeometry* GetGeometry() const = 0;

 protected:
  using QelGeometry::QelGeometry;
};

/// Distinct cells in a fixed order. It owns nothing and keeps no cursor, so it can be walked again.
class QelCellHashTable {
 public:
  /// Appends the cell, unless it is null or already there.
  void Add(const QelCell* cell);

  int Size() const { return _Cells.Size(); }
  /// The rank of the cell, from 1; 0 when it is absent.
  int Locate(const QelCell* cell) const;
  /// The cell after `previous`: the first for null, and null after the last or for a stranger.
  QelCell* Next(const QelCell* previous) const;
  const QelListPtrQelCell& GetCells() const { return _Cells; }

 private:
  QelListPtrQelCell _Cells;
  std::unordered_map<const QelCell*, int> _Ranks;
};

/// Where edges end. Its macro point has one point per edge end, and they need not coincide.
class QelVertex : public QelCell {
  QEL_DECLARE_GEOMETRY(QelVertex, QelCell);

 public:
  QelVertex(const QelGeoFactory* factory, const QelMacroPoint* point);

  int GetDimension() const override { return 0; }
  QelGeometry* GetGeometry() const override;

  void SetMacroPoint(const QelMacroPoint* point);
  QelMacroPoint* GetMacroPoint() const { return _Point.Get(); }

  /// The point at that side of the edge; null unless this vertex bounds it there.
  QelPointOnEdgeCurve* GetPointOnEdge(const QelEdge* edge, short side) const;
  /// The parameter of that point on the edge curve. It raises when there is none.
  QelCrvParam GetParamOnEdge(const QelEdge* edge, short side) const;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  QelHold<QelMacroPoint> _Point;
};

/// A part of an edge curve, which it follows (orientation +1) or opposes (-1).
class QelEdge : public QelCell {
  QEL_DECLARE_GEOMETRY(QelEdge, QelCell);

 public:
  QelEdge(const QelGeoFactory* factory, const QelEdgeCurve* curve, short orientation);

  int GetDimension() const override { return 1; }
  QelGeometry* GetGeometry() const override;

  /// It raises when the edge is already bounded by points of another curve.
  void SetCurve(const QelEdgeCurve* curve, short orientation);
  QelEdgeCurve* GetCurve(short* orientation = nullptr) const;

  /// Bounds one side, at a point of the edge's curve. The point joins the vertex's macro point,
  /// which is made when the vertex has none.
  void AddBoundingVertex(QelVertex* vertex, short side, const QelPointOnEdgeCurve* point);
  /// The same without touching the vertex, for copies and streams.
  void SetEnd(const QelVertex* vertex, short side, const QelPointOnEdgeCurve* point);

  /// Null for a side without bound.
  QelVertex* GetVertex(short side) const { return EndAt(side).vertex.Get(); }
  QelPointOnEdgeCurve* GetEndPoint(short side) const { return EndAt(side).point.Get(); }
  void GetVertices(QelVertex*& start, QelVertex*& end) const;
  bool IsBounded() const { return _Start.vertex && _End.vertex; }

  /// In edge order, so falling when the orientation is -1. It raises for an unbounded edge.
  void GetVerticesParamsOnEdgeCurve(QelCrvParam& start, QelCrvParam& end) const;
  /// The same two as limits; those of the curve for an unbounded edge. It raises without a curve.
  QelCrvLimits GetLimits() const;
  double GetLength() const;

  /// The orientation of the edge in the face's loop; +1 for a seam. It raises when the edge does
  /// not bound the face.
  short GetSideOnFace(const QelFace* face) const;

  /// The p-curve of the edge on the face's surface, or null. `side` picks between the two of a
  /// seam: it is the orientation of the edge in the loop. `orientation` is the p-curve's against
  /// the edge, and `start` is below `end`.
  QelPCurve* GetPCurveOnFace(const QelFace* face, short side, short* orientation = nullptr,
                             QelCrvParam* start = nullptr, QelCrvParam* end = nullptr) const;

  /// Pi minus the angle between the directions that leave the edge into the two faces, at a
  /// parameter of the edge curve. It is 0 for tangent faces, however their surfaces are oriented.
  double GetAngleBetweenFaces(const QelFace* first, const QelFace* second,
                              const QelCrvParam& param) const;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  struct End {
    QelHold<QelVertex> vertex;
    QelHold<QelPointOnEdgeCurve> point;
  };

  const End& EndAt(short side) const;
  QelPCurve* ChoosePCurve(const QelSurface* surface, short side) const;
  QelMathVector DirectionIntoFace(const QelFace* face, short side, const QelCrvParam& param) const;

  QelHold<QelEdgeCurve> _Curve;
  short _Orientation = 1;
  End _Start;
  End _End;
};

/// The part of a surface that lies on the left of its loops in (u, v).
class QelFace : public QelCell {
  QEL_DECLARE_GEOMETRY(QelFace, QelCell);

 public:
  /// One use of an edge by a loop of the face, as a piece of p-curve.
  struct Border {
    QelPCurve* pcurve;
    QelCrvLimits limits;
    short sense;  ///< +1 when the loop runs as the p-curve does
  };

  QelFace(const QelGeoFactory* factory, const QelSurface* surface,
          const std::vector<QelLoop*>& loops);

  int GetDimension() const override { return 2; }
  QelGeometry* GetGeometry() const override;
  QelSurface* GetSurface() const { return _Surface.Get(); }

  /// The loops; the outer one comes first.
  int GetNbDomains() const { return static_cast<int>(_Loops.size()); }
  QelLoop* GetDomain(int rank) const;
  /// The distinct edges, loop after loop.
  QelListPtrQelEdge GetEdges() const;
  /// The borders of one loop, in its order.
  std::vector<Border> GetBorders(int loopRank) const;

  /// Boxes that enclose the face. They are computed on first use and then kept.
  const QelSurLimits& Get2DBoundingBox() const;
  const QelMathBox& GetBoundingBox() const;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  QelHold<QelSurface> _Surface;
  std::vector<QelHold<QelLoop>> _Loops;
  mutable std::optional<QelSurLimits> _Box2D;
  mutable std::optional<QelMathBox> _Box;
};

}  // namespace galvorn
