#pragma once

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/solver/callable.h"

namespace galvorn {

class QelNurbsSurface;

/// The largest distance |R(u, v) - O(u, v)| between a fitted surface R and the surface O that it
/// fits, at equal parameters over R's limits. Each knot span of R is sampled 2 (degree + 1) times
/// each way, then every local peak of the samples that reaches 0.7 of the highest is climbed, by
/// searches along u and v in turn between its neighbours: a peak that no sample sees rise can be
/// missed, one that a sample sees is climbed until a sweep raises it by less than a millionth.
double LargestGapAtEqualParameters(const QelNurbsSurface& fitted,
                                   QelCallable<QelMathPoint(double, double)> target);

}  // namespace galvorn
