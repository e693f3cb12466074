#pragma once

#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_reduction.h"

namespace galvorn {

/// Raises the continuity of a multiform by removing knots within a tolerance, as `QelReduceKnots`
/// describes. It works on a copy.
class QelOptimiseContinuity {
 public:
  /// A null multiform counts as empty. A negative tolerance means no bound.
  QelOptimiseContinuity(const QelMathNurbsMultiForm* multiform, double tolerance);

  /// Each inner knot is made C^order entirely, or left alone. With -1, the default, that is done
  /// for C2, and then whatever else can go is removed.
  void SetContinuityOrder(int order) { _Reduction.continuity = order; }
  /// How many derivatives each end keeps; (0, 0) by default.
  void SetEndContinuities(int startOrder, int endOrder, int unused = 0);
  /// These knots, by index from 0, keep their multiplicity.
  void SetKnotsToKeep(int count, const int* knotIndices, int unused = 0);

  /// Answers 0, or 1 for an empty input.
  int Run();
  /// 0 when nothing was removed.
  double GetMaxDeviation() const { return _MaxDeviation; }
  /// A new multiform with the range, the degree and the remaining knot values of the input.
  QelFrFNurbsMultiForm* GetResult() const { return new QelFrFNurbsMultiForm(_Result); }

 private:
  QelMathNurbsMultiForm _Input;
  QelMathNurbsMultiForm _Result;
  QelKnotReduction _Reduction;
  double _MaxDeviation = 0.0;
};

/// A new operator that has not run; the caller deletes it.
QelOptimiseContinuity* CreateMultiFormOptimiseContinuity(const QelMathNurbsMultiForm* multiform,
                                                         double tolerance);

}  // namespace galvorn
