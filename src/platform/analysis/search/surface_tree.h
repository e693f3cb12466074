#pragma once

#include <vector>

#include "platform/analysis/search/bezier.h"
#include "platform/analysis/search/box_tree.h"
#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn::analysis {

/// A piece of a surface, on which it is smooth.
struct SurfacePiece {
  UVBox domain;
  QelMathBox box;    ///< holds the true surface
  double error = 0;  ///< the true surface is this close to the Bezier form, at equal ratios
  int degreeU = 0;
  int degreeV = 0;
  bool rational = false;
  int firstCoordinate = 0;  ///< of its poles in the tree
};

/// A rectangle of a surface cut into pieces, under a tree of boxes.
///
/// Each piece has a Bezier form on the surface's own parameters. That of a NURBS is exact. Any
/// other kind is halved until a biquintic through its points stands in for it. Searches isolate
/// their solutions on these forms and finish them on the true surface.
class SurfaceTree {
 public:
  /// There is at least one piece. A surface that is not finite raises.
  SurfaceTree(const QelSurface& surface, const UVBox& domain, PieceShape shape);

  const QelSurface& Surface() const { return *_Surface; }
  const UVBox& Domain() const { return _Domain; }
  PieceShape Shape() const { return _Shape; }
  const BoxTree& Boxes() const { return _Boxes; }
  const std::vector<SurfacePiece>& Pieces() const { return _Pieces; }
  const SurfacePiece& Piece(int index) const { return _Pieces[index]; }

  BezierPatch Bezier(const SurfacePiece& piece) const {
    return {piece.degreeU, piece.degreeV, piece.rational,
            _Coordinates.data() + piece.firstCoordinate};
  }
  /// The true surface, from inside the piece.
  SurfaceJet Eval(const SurfacePiece& piece, const UV& at, int order) const {
    return EvalSurface(*_Surface, piece.domain, at, order);
  }

 private:
  struct CellRange;

  // Each answers the node that covers what it added.
  int AddCells(const SurfaceBreaks& breaks, const CellRange& cells);
  int AddNurbsCell(const UVBox& cell);
  int AddStandIn(const UVBox& cell, int depth);
  int AddPatch(const UVBox& cell, const BezierPatch& patch, double error, int depth);

  const QelSurface* _Surface;
  const QelNurbsSurface* _Nurbs;  ///< null unless its Bezier forms serve as they are
  UVBox _Domain;
  PieceShape _Shape;
  std::vector<SurfacePiece> _Pieces;
  std::vector<double> _Coordinates;
  BoxTree _Boxes;
};

}  // namespace galvorn::analysis
