#pragma once

#include <vector>

#include "galvorn/platform/numerics/solver/callable.h"

namespace galvorn {

class QelSurface;
class QelSurParam;

/// The shares of a curve's range, from 0 at its start to 1 at its end, where a curve on `support`
/// passes over a pole of it (a row gathered into a point, where a partial is null by the rounding
/// of coordinates as far out as the point), its ends included, in increasing order. `at` gives the
/// surface parameter at a share. The smaller move of the support's partials over the whole surface
/// falls as the distance to a pole: it is sampled at 33 even shares, the support is asked at every
/// sample where that move is least among its neighbours, and failing that at the least of it
/// between the samples beside it, climbed down by golden sections.
std::vector<double> QelPoleSharesAlong(const QelSurface& support,
                                       QelCallable<QelSurParam(double)> at);

}  // namespace galvorn
