#pragma once

#include "galvorn/platform/multiform/bipar.h"

namespace galvorn {

class QelKnotVector;

/// A cross-boundary comb held as a NURBS patch strip: the rows next to one side of the patch, the
/// transition side, carry the boundary curve and the cross-boundary derivatives along it.
///
/// Sides: 0 the first row in V (along U at the lowest V), 1 the first column in U, 2 the last row
/// in V, 3 the last column in U. The side runs along U for sides 0 and 2, along V for 1 and 3.
/// Strip position (a, b) counts a along the side and b across it, both from 1, b = 1 on the side.
class QelFrFCombMF : public QelFrFNurbsBipar {
 public:
  /// A copy of the bipar, the caller keeping its own; the side run in the bipar's direction. A
  /// null bipar is reported and gives an empty strip.
  QelFrFCombMF(const QelFrFNurbsBipar* bipar, int side);
  QelFrFCombMF(const QelFrFCombMF& other) = default;
  ~QelFrFCombMF() override = default;

  /// 0 to 3; no check of the value.
  int GetTransitionSide() const { return _TransitionSide; }
  void SetTransitionSide(int side) { _TransitionSide = side; }
  /// +1 when the side runs in the patch's own direction, -1 the other way.
  int GetTransitionSideOrientation() const { return _TransitionSideOrientation; }
  void SetTransitionSideOrientation(int orientation) { _TransitionSideOrientation = orientation; }
  void ReverseTransitionSideOrientation() {
    _TransitionSideOrientation = -_TransitionSideOrientation;
  }

  /// The row on the transition side and the next `order` rows, running along the side in its
  /// orientation. New, the caller's.
  QelFrFNurbsMultiForm* GetMultiForm(int order) const;
  /// The pole at strip position (a, b), both from 1; live data of the patch.
  const QelMathPoint* GetOneControlPointMF(int a, int b) const;
  /// The knot vector along the side, in its orientation. New, the caller's, or null.
  QelKnotVector* GetLongitudinalKnotVector() const;
  /// The knot vector across the side, read from the side inwards. New, the caller's, or null.
  QelKnotVector* GetTransverseKnotVector() const;
  /// The strip prolonged across its side by one knot span, seen from the other side: the same
  /// boundary rows, with the opposite side as transition side. New, the caller's, or null.
  QelFrFCombMF* ComputeOppositeCombMF() const;

 protected:
  /// Copies the patch, the side and its orientation.
  virtual QelFrFCombMF& Assign(const QelFrFCombMF& other);

 private:
  int _TransitionSide = 0;
  int _TransitionSideOrientation = 1;
};

}  // namespace galvorn
