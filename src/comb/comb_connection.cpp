/*
 * Gathers what is needed to judge how smoothly one comb passes into the next, leaving the
 * comparison to the caller.
 */
#include "comb/comb_connection.h"

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/math/interval.h"

namespace galvorn {

CombConnectionValues EvalCombConnection(const QelFrFGeneralComb& before,
                                        const QelFrFGeneralComb& after) {
  QelMathInterval beforeInterval;
  QelMathInterval afterInterval;
  before.GetDefinitionInterval(beforeInterval);
  after.GetDefinitionInterval(afterInterval);
  CombConnectionValues values;
  // Each comb uses its own parameters: with intervals [0, 1] and [5, 9], the joint is read at 1
  // and at 5.
  before.Eval(beforeInterval.GetEnd(), values.beforeVector);
  before.EvalFirstDerivative(beforeInterval.GetEnd(), values.beforeDerivative);
  after.Eval(afterInterval.GetStart(), values.afterVector);
  after.EvalFirstDerivative(afterInterval.GetStart(), values.afterDerivative);
  return values;
}

}  // namespace galvorn
