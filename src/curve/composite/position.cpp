#include "galvorn/curve/composite/position.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"

namespace galvorn {

QelFrFCCvLimits::QelFrFCCvLimits(const QelFrFCompositeCurve* chain) {
  if (chain) chain->GetLimits(_Ends[0], _Ends[1]);
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelFrFCCvParam& position) {
  return output << "(" << position.GetCurveIndex() << ", " << position.GetCrvParam().GetParam()
                << ")";
}

}  // namespace galvorn
