#include "galvorn/platform/geometry/curve_evaluation.h"

#include "galvorn/platform/geometry/checks.h"

namespace galvorn {

void QelCrvEvalResult::SetSize(QelCrvEvalCommand command, int count) {
  geometry_checks::Require(count >= 0, "number of points");
  QelCrvEvalLocal blank;
  blank.SetCommand(command);
  _Command = command;
  _Locals.assign(count, blank);
}

const QelCrvEvalLocal& QelCrvEvalResult::GetLocal(int i) const {
  geometry_checks::Require(i >= 0 && i < GetSize(), "index of point");
  return _Locals[i];
}

QelCrvEvalLocal& QelCrvEvalResult::GetLocal(int i) {
  geometry_checks::Require(i >= 0 && i < GetSize(), "index of point");
  return _Locals[i];
}

}  // namespace galvorn
