#include "platform/geometry/curves/arcs.h"

#include <algorithm>
#include <cmath>

namespace galvorn::curves {
namespace {

/// Ranks stay below this, so that no sum of them overflows.
constexpr double kHighestRank = 1e9;

double KnotPeriod(const QelKnotVector& knots) { return knots.GetLastKnot() - knots.GetFirstKnot(); }

/// The number of whole periods between the first arc and the arc of that rank.
int TurnsOfRank(const QelKnotVector& knots, int rank) {
  return (rank - 1 - knots.GetRealArcIndex(rank - 1)) / knots.GetNumberOfArcs();
}

}  // namespace

int RankOfPeriodicArc(const QelKnotVector& knots, double t) {
  const int arcs = knots.GetNumberOfArcs();
  if (t == knots.GetLastKnot()) return arcs;
  const double turns = std::floor((t - knots.GetFirstKnot()) / KnotPeriod(knots));
  if (!(std::abs(turns) * arcs < kHighestRank)) return 1;

  // Removing the periods rounds: settle the rank against the knots as `StartOfArc` gives them.
  const int rank =
      static_cast<int>(turns) * arcs + knots.FindSpan(t - turns * KnotPeriod(knots)) + 1;
  if (t < StartOfArc(knots, rank)) return rank - 1;
  return t < StartOfArc(knots, rank + 1) ? rank : rank + 1;
}

double StartOfArc(const QelKnotVector& knots, int rank) {
  const int arcs = knots.GetNumberOfArcs();
  if (!knots.IsPeriodic() || (rank >= 1 && rank <= arcs + 1)) {
    return knots.GetKnots()[std::clamp(rank, 1, arcs + 1) - 1];
  }
  return knots.GetKnots()[knots.GetRealArcIndex(rank - 1)] +
         TurnsOfRank(knots, rank) * KnotPeriod(knots);
}

bool IsOnArc(const QelKnotVector& knots, int rank, double t) {
  const bool exists = knots.IsPeriodic() ? std::abs(static_cast<double>(rank)) < kHighestRank
                                         : rank >= 1 && rank <= knots.GetNumberOfArcs();
  return exists && StartOfArc(knots, rank) <= t && t <= StartOfArc(knots, rank + 1);
}

LocatedParam LocateOnPeriodicKnots(const QelKnotVector& knots, const QelCrvParam& param) {
  const double t = param.GetParam();
  const int rank = param.GetArc();
  if (IsOnArc(knots, rank, t)) {
    return {knots.GetRealArcIndex(rank - 1) + 1, t - TurnsOfRank(knots, rank) * KnotPeriod(knots)};
  }
  const double wrapped = knots.WrapParameter(t);
  return {knots.FindSpan(wrapped) + 1, wrapped};
}

}  // namespace galvorn::curves
