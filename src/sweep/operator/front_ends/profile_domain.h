#pragma once

namespace galvorn {

class QelFrFSweepShape;

/// The domain, from 0, of `multiShape` that holds the sweep parameter `w` of a profile: the first
/// whose interval [a, b] has a <= w <= b. -1, the checker's "lies in no domain", when `w` is
/// negative, when no domain holds it or when there is no multi-shape.
int ProfileDomainIndex(QelFrFSweepShape* multiShape, double w);

}  // namespace galvorn
