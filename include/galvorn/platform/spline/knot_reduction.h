#pragma once

#include <vector>

namespace galvorn {

class QelMathNurbsMultiForm;

/// What `QelReduceKnots` may do.
struct QelKnotReduction {
  /// Makes C2 the knots that it can, then removes whatever else it can.
  static constexpr int kAllPossible = -1;

  double tolerance = 0.0;         ///< of the deviation at equal parameters; negative: no bound
  int continuity = kAllPossible;  ///< each inner knot reaches it entirely, or is left alone
  int startOrder = 0;             ///< derivatives kept at the start
  int endOrder = 0;               ///< derivatives kept at the end
  std::vector<int> keptKnots;     ///< indices from 0 of knots that keep their multiplicity
};

/// Removes knots, smallest error first (Lyche and Morken), and answers the deviation from the
/// input. That is a bound from pole differences; for rational forms it is sampled. The range, the
/// degree and the values of the remaining knots stay.
double QelReduceKnots(QelMathNurbsMultiForm& multiform, const QelKnotReduction& reduction);

}  // namespace galvorn
