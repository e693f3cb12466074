#pragma once

#include <vector>

#include "platform/analysis/intersection/contact_walk.h"

namespace galvorn::analysis {

/// A stretch of one piece of a curve against a cell of a surface, on the true geometry. Both
/// searches append the contacts within the tolerance that they find.
struct CellContacts {
  /// For a pair that can cross only once: Newton's method on C(t) = S(u, v) from a start. False
  /// when that neither finds the crossing nor shows that there is no contact.
  bool Cross(double t, UV at) const;

  /// For a flat cell, however the curve grazes it: the roots and the extrema of the signed
  /// distance, and the minima of the distance, between even samples.
  void Scan() const;

  const CurveTree& curve;
  const CurvePiece& piece;
  QelMathInterval range;
  const QelSurface& surface;
  UVBox cell;
  double tolerance;
  std::vector<Contact>& contacts;
};

}  // namespace galvorn::analysis
