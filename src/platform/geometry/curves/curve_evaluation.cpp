/*
 * Sizes the result of evaluating a curve at several points and guards access to its entries by
 * index, which counts from 0.
 */
#include "galvorn/platform/geometry/curve_evaluation.h"

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {

void QelCrvEvalResult::SetSize(QelCrvEvalCommand command, int count) {
  QelRequireAtLeast(count, 0, "number of points", QelInputErrorClass::kGeometry);
  QelCrvEvalLocal blank;
  blank.SetCommand(command);
  _Command = command;
  // Every entry is replaced, so no value of an earlier evaluation survives a reuse of the result.
  _Locals.assign(count, blank);
}

const QelCrvEvalLocal& QelCrvEvalResult::GetLocal(int i) const {
  // An empty result has the range 0 to -1, so it refuses every index.
  QelRequireBetween(i, 0, GetSize() - 1, "index of point", QelInputErrorClass::kGeometry);
  return _Locals[i];
}

QelCrvEvalLocal& QelCrvEvalResult::GetLocal(int i) {
  QelRequireBetween(i, 0, GetSize() - 1, "index of point", QelInputErrorClass::kGeometry);
  return _Locals[i];
}

}  // namespace galvorn
