/*
 * Reduces the knots of a multiform under a tolerance, end orders and a list of knots to keep. Run
 * starts again from the stored input, so the settings must be made before it, and repeated runs do
 * not accumulate.
 */
#include "galvorn/platform/multiform/optimise_continuity.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {

QelOptimiseContinuity::QelOptimiseContinuity(const QelMathNurbsMultiForm* multiform,
                                             double tolerance) {
  // A null multiform leaves the input empty, which Run reports by returning 1.
  if (multiform) _Input = _Result = *multiform;
  _Reduction.tolerance = tolerance;
}

void QelOptimiseContinuity::SetEndContinuities(int startOrder, int endOrder, int /*unused*/) {
  _Reduction.startOrder = startOrder;
  _Reduction.endOrder = endOrder;
}

void QelOptimiseContinuity::SetKnotsToKeep(int count, const int* knotIndices, int /*unused*/) {
  QelRequireCountedArray(count, knotIndices, "knots to keep");
  _Reduction.keptKnots.assign(knotIndices, knotIndices + count);
}

int QelOptimiseContinuity::Run() {
  if (_Input.IsEmpty()) return 1;
  _Result = _Input;
  _MaxDeviation = QelReduceKnots(_Result, _Reduction);
  return 0;
}

QelOptimiseContinuity* CreateMultiFormOptimiseContinuity(const QelMathNurbsMultiForm* multiform,
                                                         double tolerance) {
  // The caller owns the object.
  return new QelOptimiseContinuity(multiform, tolerance);
}

}  // namespace galvorn
