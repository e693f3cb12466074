/*
 * Lists parameters along a composite chain, curve by curve in chain order, at the shares
 * QelPoleSharesAlong finds on the support met at the start of each curve.
 */
#include "galvorn/curve/composite/poles_along_chain.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/poles_along.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

std::vector<QelFrFCCvParam> QelFrFPolesAlongChain(const QelFrFCompositeCurve& chain) {
  std::vector<QelFrFCCvParam> poles;
  for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
    QelSurface* support = nullptr;
    QelSurParam start;
    QelMathVector normal;
    chain.EvalSupport(chain.GetCurveExtremityPosition(i, 0), support, start, normal);
    // A curve without a support adds no entry, so the result can be shorter than the chain or
    // empty.
    if (!support) continue;
    const QelCurve& curve = *chain.GetCurve(i);
    const QelCrvLimits limits = chain.GetCurveLimits(i);
    const double low = limits.GetLowValue(), high = limits.GetHighValue();
    const auto position = [&](double s) {
      // Share 0 is the low limit and 1 the high one: on [2, 6], 0.25 gives 3.
      return QelFrFCCvParam(i, curve.CreateParam(low + s * (high - low)));
    };
    const auto at = [&](double s) {
      QelSurParam param;
      chain.EvalSurParam(position(s), param);
      return param;
    };
    for (const double share : QelPoleSharesAlong(*support, at)) poles.push_back(position(share));
  }
  return poles;
}

}  // namespace galvorn
