#include "galvorn/curve/composite/pcurve_parameter.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {

// The inverse of the chain's mapping through the edge curve, by Newton steps guarded by bisection.
QelCrvParam CurveParameterFromPCurve(const QelFrFCompositeCurve& chain, int i,
                                     const QelCrvParam& onPCurve) {
  if (!chain.HasEdgeCurve(i)) return onPCurve;
  const QelCrvLimits limits = chain.GetCurveLimits(i);
  double low = limits.GetLowValue();
  double high = limits.GetHighValue();
  auto image = [&](double t, double* ratio) {
    QelCrvParam mapped;
    chain.GetPCurveParam(i, QelCrvParam(t), mapped, ratio);
    return mapped.GetParam();
  };
  const double target = onPCurve.GetParam();
  const double rising = image(high, nullptr) >= image(low, nullptr) ? 1.0 : -1.0;
  double t = 0.5 * (low + high);
  // The bracket shrinks at every step; a search that reaches the bound is reported.
  constexpr int kMaxSteps = 100;
  int step = 0;
  for (; step < kMaxSteps && high - low > 1e-12; ++step) {
    double ratio = 0.0;
    const double gap = image(t, &ratio) - target;
    if (gap == 0.0) break;
    if (gap * rising > 0.0) {
      high = t;
    } else {
      low = t;
    }
    const double newton = ratio != 0.0 ? t - gap / ratio : 0.5 * (low + high);
    t = newton > low && newton < high ? newton : 0.5 * (low + high);
  }
  if (step == kMaxSteps) qelvyrerrordebug();
  return QelCrvParam(t);
}

}  // namespace galvorn
