/*
 * Sets the two end positions of a chain, moves a parameter at a curve's high limit onto the arc
 * that ends there, and prints positions.
 */
#include "galvorn/curve/composite/position.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

QelFrFCCvLimits::QelFrFCCvLimits(const QelFrFCompositeCurve* chain) {
  if (chain) chain->GetLimits(_Ends[0], _Ends[1]);
}

// Only a parameter equal to the high limit changes: it keeps its value but takes the left arc, the
// one within the limits. A null curve or empty limits give the parameter back as it came.
QelCrvParam QelFrFParamInsideCurve(const QelFrFCompositeCurve& chain, int i,
                                   const QelCrvParam& param) {
  const QelCurve* curve = chain.GetCurve(i);
  if (curve == nullptr) return param;
  const QelCrvLimits limits = chain.GetCurveLimits(i);
  if (limits.IsEmpty() || !(param.GetParam() == limits.GetHighValue())) return param;
  return QelCrvParam::OnArc(param.GetParam(), param.GetArc(), curve->GetParamReference())
      .OnLeftArc();
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelFrFCCvParam& position) {
  return output << "(" << position.GetCurveIndex() << ", " << position.GetCrvParam().GetParam()
                << ")";
}

}  // namespace galvorn
