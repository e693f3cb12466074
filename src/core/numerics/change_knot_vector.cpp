/*
 * Gives a multiform a new knot vector, in place or on a copy. The copy is released into `_Result`
 * only after the change, so an exception thrown on the way still frees it.
 */
#include "galvorn/core/numerics/change_knot_vector.h"

#include <memory>

#include "galvorn/platform/base/report.h"

namespace galvorn {

QelFrFChangeKnotVector::QelFrFChangeKnotVector(QelMathNurbsMultiForm* multiform,
                                               const QelKnotVector* knotVector, short inPlace) {
  if (!multiform || !knotVector) QelVyrRaiseNull();
  auto copy = inPlace ? nullptr : std::make_unique<QelFrFNurbsMultiForm>(*multiform);
  QelFrFNurbsMultiForm* target =
      inPlace ? dynamic_cast<QelFrFNurbsMultiForm*>(multiform) : copy.get();
  if (!target) QelVyrRaiseNull();

  target->ChangeKnotVector(*knotVector);
  _Result = inPlace ? target : copy.release();
}

}  // namespace galvorn
