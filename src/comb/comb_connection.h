#pragma once

#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelFrFGeneralComb;

/// What two general combs laid end to end show at their connection: the vector and first
/// derivative at the end of the comb before and at the start of the comb after.
struct CombConnectionValues {
  QelMathVector beforeVector;
  QelMathVector beforeDerivative;
  QelMathVector afterVector;
  QelMathVector afterDerivative;
};

/// Evaluates both sides of the connection at the ends of the combs' own definition intervals. The
/// return codes of the evaluations are not read: a failed one leaves its vector as `Eval` left it.
CombConnectionValues EvalCombConnection(const QelFrFGeneralComb& before,
                                        const QelFrFGeneralComb& after);

}  // namespace galvorn
