#pragma once

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/solver/callable.h"
#include "platform/numerics/function/rows.h"

namespace galvorn::numerics {

/// A function to minimise in a box.
struct BoxProblem {
  const QelMathIntervalND& box;
  QelCallable<double(const Row& x)> value;
  /// Differences of `value` that stay in the box serve when this is null.
  const QelCallable<void(const Row& x, Row& gradient)>* gradient;
  double differenceStep;
};

/// The lowest point that a search reached.
struct BoxMinimum {
  Row x;
  double value;
  QelMathDiagnostic diagnostic;
};

/// A local minimum by the BFGS method, projected on the box. A trial value that is not finite
/// counts as too high.
BoxMinimum MinimizeInBox(const BoxProblem& problem, Row start);

}  // namespace galvorn::numerics
