#pragma once

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/solver/callable.h"

namespace galvorn {

class QelNurbsSurface;

/// Where the measure below climbs the gap from.
enum class GapClimbStart {
  /// Samples that top their four neighbours.
  kPeaks,
  /// Samples that top their two neighbours along u or their two along v: a ridge as much as a
  /// peak, so that a peak rising between samples beside a higher one is climbed too.
  kRidges,
};

/// How each climb of the measure below searches for the top.
enum class GapClimbSearches {
  /// Along u and along v in turn.
  kAlongUAndV,
  /// Along u and v, then from that top along the two diagonals of the climb's box as well, so that
  /// a crest running slanted across (u, v), on which searches along u or v alone stop at once, is
  /// followed to its top. The figure is never below that of the searches along u and v alone.
  kAlsoAlongDiagonals,
  /// The same, and a climb whose sweeps run out while its peak still rises goes on from where it
  /// stopped, up to four times 64 sweeps more, each along u, v and the diagonals: a crest slanting
  /// across the parameters can rise for more than 16 sweeps.
  kOnToTheTop,
};

/// The largest distance |R(u, v) - O(u, v)| between a fitted surface R and the surface O that it
/// fits, at equal parameters over R's limits. Each knot span of R is sampled 2 (degree + 1) times
/// each way, then every sample of `start` that reaches 0.7 of the highest is climbed, by the
/// `searches` between its neighbours: a peak that no sample sees rise can be missed, one that a
/// sample sees is climbed until a sweep raises it by less than a millionth.
double LargestGapAtEqualParameters(const QelNurbsSurface& fitted,
                                   QelCallable<QelMathPoint(double, double)> target,
                                   GapClimbStart start, GapClimbSearches searches);

}  // namespace galvorn
