#pragma once

#include <optional>
#include <vector>

#include "platform/analysis/intersection/contact_walk.h"
#include "platform/analysis/search/gap_descent.h"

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

  /// The two places of a crossing, with their first derivatives.
  struct CrossingJets {
    QelMathPoint point;  ///< of the curve
    QelMathVector gap;   ///< from the surface to the curve
    QelMathVector d1;
    QelMathVector du;
    QelMathVector dv;
    double speeds[3];  ///< of t, u and v
    double magnitude;  ///< of the curve's point
  };
  struct NewtonMove {
    double moved = 0;  ///< in space
    double miss = 0;   ///< of the values that their ranges held back
  };
  CrossingJets JetsAt(double t, const UV& at) const;
  /// One of Newton's steps on C(t) = S(u, v); none where the step is singular or not finite.
  std::optional<NewtonMove> Step(const CrossingJets& jets, double& t, UV& at) const;
  /// The contact, or where the rules walk through a coarse grain, the nearest that Newton's steps
  /// from it reach.
  Contact ThroughTheGrain(Contact nearest) const;

  const CurveTree& curve;
  const CurvePiece& piece;
  QelMathInterval range;
  const QelSurface& surface;
  UVBox cell;
  double tolerance;
  std::vector<Contact>& contacts;
  /// Whether a contact settled within a coarse grain of the parameters goes on by Newton's steps
  /// to the rounding of the coordinates (`DescentGrain::kWalkedThrough`). The feet of the scan are
  /// descended to as they always were.
  DescentRules descent = {};
};

}  // namespace galvorn::analysis
