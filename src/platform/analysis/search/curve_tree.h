#pragma once

#include <vector>

#include "platform/analysis/search/bezier.h"
#include "platform/analysis/search/box_tree.h"
#include "platform/analysis/search/curve_evaluator.h"

namespace galvorn::analysis {

/// A piece of a curve, within one smooth span.
struct CurvePiece {
  CurveSpan span;  ///< that holds it
  double low = 0;
  double high = 0;
  QelMathPoint start;
  QelMathPoint end;
  QelMathBox box;    ///< holds the true curve
  double sag = 0;    ///< the true curve is this close to the chord; only on flat pieces
  double error = 0;  ///< and this close to the Bezier form, at equal ratios
  int degree = 0;
  bool rational = false;
  int firstCoordinate = 0;  ///< of its poles in the tree

  /// The parameter at a ratio. Ratios 0 and 1 give the ends exactly.
  double At(double ratio) const { return AtRatio(low, high, ratio); }
};

/// A range of a curve cut into pieces, by rising parameter, under a tree of boxes.
///
/// Each piece has a Bezier form on the curve's own parameter. That of a NURBS is exact. Any other
/// kind is halved until a quintic with its ends and end derivatives stands in for it. Searches
/// isolate their solutions on these forms and finish them on the true curve.
class CurveTree {
 public:
  /// There is at least one piece. A curve that is not finite raises.
  CurveTree(const CurveEvaluator& curve, const QelMathInterval& range, PieceShape shape);

  const CurveEvaluator& Curve() const { return _Curve; }
  const QelMathInterval& Range() const { return _Range; }
  PieceShape Shape() const { return _Shape; }
  const BoxTree& Boxes() const { return _Boxes; }
  const std::vector<CurvePiece>& Pieces() const { return _Pieces; }
  int PieceCount() const { return static_cast<int>(_Pieces.size()); }
  const CurvePiece& Piece(int index) const { return _Pieces[index]; }
  /// The index of the piece that holds t; on a joint, the one on its right.
  int Locate(double t) const;

  BezierArc Bezier(const CurvePiece& piece) const {
    return {piece.degree, piece.rational, _Coordinates.data() + piece.firstCoordinate};
  }
  /// The true curve, from inside the piece.
  CurveJet Eval(const CurvePiece& piece, double t, int order) const {
    return _Curve.Eval(piece.span, t, order);
  }

 private:
  bool AddNurbsSpan(const CurveSpan& span);
  void AddStandIn(const CurveSpan& span, double low, double high, int depth);
  void AddArc(const CurveSpan& span, double low, double high, const BezierArc& arc, double error,
              int depth);
  int JoinPieces(int first, int count);

  CurveEvaluator _Curve;
  QelMathInterval _Range;
  PieceShape _Shape;
  std::vector<CurvePiece> _Pieces;
  std::vector<double> _Coordinates;
  BoxTree _Boxes;
};

}  // namespace galvorn::analysis
