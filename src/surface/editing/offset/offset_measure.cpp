#include "surface/editing/offset/offset_measure.h"

#include <algorithm>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// A sampled peak below this share of the highest cannot hide the maximum.
constexpr double kRivalPeak = 0.7;
/// Searches along u then along v from one peak, each to this share of its bracket, as long as a
/// sweep raises the peak by more than that share. A ridge that runs slanting across the parameters,
/// as beside a cusp line, is climbed in many short sweeps: three, each to 0.005, left the figure of
/// a rational offset near a cusp 0.75 % under the gap beside that line.
constexpr int kClimbSweeps = 16;
constexpr double kBracketShare = 1e-6;
/// A climb that runs out goes on so many times at most, each of so many sweeps.
constexpr int kClimbsOnward = 4;
constexpr int kOnwardSweeps = 64;

/// 2 (degree + 1) even parameters on each span of the knots, within [low, high], both included.
std::vector<double> SampleParameters(const QelKnotVector& knots, double low, double high) {
  const int parts = 2 * (knots.GetDegree() + 1);
  std::vector<double> samples{low};
  for (int rank = 1; rank < knots.GetNumberOfKnots(); ++rank) {
    const double a = std::max(low, knots.GetKnotValue(rank));
    const double b = std::min(high, knots.GetKnotValue(rank + 1));
    if (!(b > a)) continue;
    for (int k = 1; k <= parts; ++k) samples.push_back(k == parts ? b : a + (b - a) * k / parts);
  }
  return samples;
}

}  // namespace

double LargestGapAtEqualParameters(const QelNurbsSurface& fitted,
                                   QelCallable<QelMathPoint(double, double)> target,
                                   GapClimbStart start, GapClimbSearches searches) {
  const QelSurLimits& limits = fitted.GetLimits();
  const std::vector<double> us =
      SampleParameters(*fitted.GetKnotVectorU(), limits.GetULow(), limits.GetUHigh());
  const std::vector<double> vs =
      SampleParameters(*fitted.GetKnotVectorV(), limits.GetVLow(), limits.GetVHigh());
  const auto gap = [&](double u, double v) {
    return (fitted.EvalPoint(QelSurParam(u, v)) - target(u, v)).Norm();
  };
  const int countU = int(us.size()), countV = int(vs.size());
  std::vector<double> gaps(std::size_t(countU) * countV);
  const auto at = [&](int i, int j) { return gaps[std::size_t(i) * countV + j]; };
  double highest = 0;
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      gaps[std::size_t(i) * countV + j] = gap(us[i], vs[j]);
      highest = std::max(highest, at(i, j));
    }
  }

  const auto climb = searches != GapClimbSearches::kAlongUAndV ? ClimbBracketedPeakAlongDiagonals
                                                               : ClimbBracketedPeak;
  const int onward = searches == GapClimbSearches::kOnToTheTop ? kClimbsOnward : 0;
  double largest = highest;
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const double here = at(i, j);
      const int i0 = std::max(i - 1, 0), i1 = std::min(i + 1, countU - 1);
      const int j0 = std::max(j - 1, 0), j1 = std::min(j + 1, countV - 1);
      const bool topsAlongU = here >= at(i0, j) && here >= at(i1, j);
      const bool topsAlongV = here >= at(i, j0) && here >= at(i, j1);
      const bool starts =
          start == GapClimbStart::kRidges ? topsAlongU || topsAlongV : topsAlongU && topsAlongV;
      if (here < kRivalPeak * highest || !starts) continue;
      QelClimbedPeak peak = climb(gap, us[i0], us[i1], vs[j0], vs[j1], us[i], vs[j], here,
                                  kClimbSweeps, kBracketShare);
      for (int k = 0; k < onward && peak.ranOut; ++k) {
        peak = ClimbBracketedPeakAlongDiagonals(gap, us[i0], us[i1], vs[j0], vs[j1], peak.u, peak.v,
                                                peak.value, kOnwardSweeps, kBracketShare);
      }
      largest = std::max(largest, peak.value);
    }
  }
  return largest;
}

}  // namespace galvorn
