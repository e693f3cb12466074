/*
 * Scans the domains in rising index and skips null intervals; with [0, 1] and [1, 2], w = 1 gives
 * 0, as both ends count.
 */
#include "sweep/operator/front_ends/profile_domain.h"

#include "galvorn/platform/math/interval.h"
#include "galvorn/sweep/interfaces/shape.h"

namespace galvorn {

int ProfileDomainIndex(QelFrFSweepShape* multiShape, double w) {
  if (multiShape == nullptr || w < 0) return -1;
  for (int d = 0; d < multiShape->GetNbDomains(); ++d) {
    const QelMathInterval* interval = multiShape->GetDomain(d);
    if (interval != nullptr && interval->GetStart() <= w && w <= interval->GetEnd()) return d;
  }
  return -1;
}

}  // namespace galvorn
