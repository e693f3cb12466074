#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelFrFNurbsBipar;
class QelKnotVector;
class QelSoftwareConfiguration;
class QelTolerance;

/// What the two C2 corrections of the net fill share: the initial patch seen as a grid of rows,
/// where it is only C0, the patch they build from their corrected points, and the knots they give
/// back afterwards.
///
/// The grid is held row by row: row j runs along u, point (row j, column i) at j * nu + i, all
/// from 0. C0 positions lie along u (columns, the profiles of the net), C0 rows along v (the
/// guides); both lists hold the two ends. For each, the knot index (from 0, in the DISTINCT knots
/// of its direction) and the pole index (a column, or a row).
class C2CorrectionBase {
 public:
  /// The u knot vector of the net before its C0 knots were put in; set by the caller before the
  /// run (not owned). A C0 position that this vector was at least C^k at gives back k of its
  /// multiplicity.
  const QelKnotVector* _KnotReference = nullptr;

  /// Whether the first and the last C0 row are corrected like any other row instead of kept.
  /// They are kept where they carry a net curve (the outer guides). Where the profiles run on
  /// past the outer guides, the end rows are only the ends of the sections between the profiles,
  /// C0 across every profile like the rows inside: kept, they would stay C0 there, and giving
  /// back the knots at the profiles would then no longer be exact and would move the profiles
  /// themselves, by up to some 0.4 on a net 100 across. Their points at the profiles keep their
  /// values either way.
  bool _CorrectFirstRow = false;
  bool _CorrectLastRow = false;

  /// The corrected patch after a successful run, u first; null otherwise. The caller owns it.
  QelFrFNurbsBipar* TakeResult();

 protected:
  /// The lists are borrowed and must outlive the run. `initialBipar` is read, never changed.
  C2CorrectionBase(QelSoftwareConfiguration* configuration, const QelFrFNurbsBipar* initialBipar,
                   int nG, int nJ, const int* positionKnots, const int* positionPoints,
                   const int* rowKnots, const int* rowPoints, int k);
  ~C2CorrectionBase();

  /// Point (row, column) of the initial grid.
  const QelMathPoint& GridPoint(int row, int column) const { return _Grid[row * _Nu + column]; }

  /// Whether the inner C0 rows leave room for their blocks of 2 reach + 1 rows between the kept
  /// first and last rows: each at row reach + 1 or later, at nv − reach − 2 or earlier, and
  /// 2 reach + 1 rows or more after the one before (3, nv − 4 and 5 for a reach of 2).
  bool RowBlocksFit(int reach) const;

  /// The spans around knot q of a knot vector: before (A), two before (B), after (C), two after
  /// (D). Two spans reach a knot of multiplicity 1 only; next to a multiple knot they are one span.
  struct Spans {
    double before = 0.0, twoBefore = 0.0, after = 0.0, twoAfter = 0.0;
  };
  static Spans SpansAt(const QelKnotVector& knots, int q);

  /// The patch of the corrected points, filled row by row: v first, u second, no weights.
  std::unique_ptr<QelFrFNurbsBipar> BuildPatch(const std::vector<QelMathPoint>& points,
                                               const QelTolerance* tolerance) const;

  /// At each inner C0 position where `_KnotReference` was at least C^k, gives back k of the
  /// multiplicity of its knot t along the patch's second direction (u): by removal, or, where the
  /// knot before lies within a hundredth of the span after it, by dropping t from the vector.
  /// Knots closer than `KnotMatchDistance` are one knot. A knot vector that cannot be built
  /// is traced and raised.
  void GiveBackKnots(QelFrFNurbsBipar& patch, double squaredKnotTolerance,
                     const QelTolerance& knotTolerance) const;

  /// How close two knots of the u direction are to be one: √(squared knot tolerance), at most a
  /// tenth of the shortest span between the distinct knots of the initial patch.
  double KnotMatchDistance(double squaredKnotTolerance) const;

  /// The multiplicity of the last knot of `_KnotReference` within `tolerance` of t; 0 when there
  /// is none, since the net was then smooth at t.
  int ReferenceMultiplicity(double t, double tolerance) const;

  QelSoftwareConfiguration* _Configuration;
  const QelFrFNurbsBipar* _initialBipar;
  int _RowCount;       // nG
  int _PositionCount;  // nJ
  const int* _PositionKnots;
  const int* _PositionPoints;
  const int* _RowKnots;
  const int* _RowPoints;
  const QelKnotVector* _iuKV;
  const QelKnotVector* _ivKV;
  int _Nu;
  int _Nv;
  int _Order;  // k, the continuity asked for
  /// The initial poles, row by row.
  std::vector<QelMathPoint> _Grid;
  std::unique_ptr<QelFrFNurbsBipar> _ResultingPatch;
};

}  // namespace galvorn
