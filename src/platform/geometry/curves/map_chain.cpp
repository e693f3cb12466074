/*
 * Composes parameter maps and carries the first three derivatives through them.
 */
#include "platform/geometry/curves/map_chain.h"

namespace galvorn::curves {

QelMapX::Derivatives MapChain::EvalOrders(double x) const {
  QelMapX::Derivatives g = {x, 1};
  for (const Link& link : _Links) {
    const QelMapX::Derivatives f = link.inverse ? link.map.EvalInverse(g[0]) : link.map.Eval(g[0]);
    // This is the chain rule to order three, where f[k] belongs to the current link and g to those
    // before. Slopes 2 and 3 compose to 6.
    g = {f[0], f[1] * g[1], f[2] * g[1] * g[1] + f[1] * g[2],
         f[3] * g[1] * g[1] * g[1] + 3 * f[2] * g[1] * g[2] + f[1] * g[3]};
  }
  return g;
}

void MapChain::Eval(double x, int mask, double* f, double* df, double* d2f) const {
  const QelMapX::Derivatives values = EvalOrders(x);
  if (f && (mask & kEvalValue)) *f = values[0];
  if (df && (mask & kEvalFirstDeriv)) *df = values[1];
  if (d2f && (mask & kEvalSecondDeriv)) *d2f = values[2];
}

}  // namespace galvorn::curves
