#pragma once

namespace galvorn {

/// While it lives, the rational arcs of NURBS curves and p-NURBS on this thread are evaluated as
/// at `level`: below `QelVyrVersionLevel_Spline_RationalArcsAboutTheirFirstPole`, from their
/// homogeneous poles (wP, w) as they stand, whose rounding near a pole far from the world origin
/// passes into the point and its derivatives in proportion to that distance, not to the arc's
/// size. From it on, from (w (P - O), w) about the arc's first pole O. Evaluation has no level of
/// its own: a replay holds one of these at its record's level, so that a record of an older build
/// evaluates to the same bits. Scopes nest; the innermost holds.
class QelFormerRationalArcs {
 public:
  explicit QelFormerRationalArcs(int level);
  ~QelFormerRationalArcs();
  QelFormerRationalArcs(const QelFormerRationalArcs&) = delete;
  QelFormerRationalArcs& operator=(const QelFormerRationalArcs&) = delete;

  /// Whether the rational arcs on this thread are evaluated from the poles as they stand.
  static bool IsInForce();

 private:
  bool _Before;
};

}  // namespace galvorn
