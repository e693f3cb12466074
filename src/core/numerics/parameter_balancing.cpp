#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "galvorn/core/numerics/parameters.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {
namespace {

/// The density gain / (constant + slope t).
struct Density {
  double gain;
  double constant;
  double slope;

  double Denominator(double t) const { return constant + slope * t; }
  double At(double t) const { return gain / Denominator(t); }

  double MassBetween(double from, double to) const {
    return gain / slope * std::log(Denominator(to) / Denominator(from));
  }

  /// The parameter that has that mass between itself and `end`.
  double ParameterBefore(double end, double mass) const {
    return end + Denominator(end) * std::expm1(-mass * slope / gain) / slope;
  }
};

/// The density of each interval; none stands for the uniform one of mass 1.
using Densities = std::vector<std::optional<Density>>;

/// Each interval has two densities of mass 1 that vary across it by the ratio, one rising and one
/// falling. The rising ones are continued backwards, and the falling ones forwards, for as long as
/// they stay above those of the intervals that they reach.
Densities ImposedDensities(std::span<const double> t, double ratio) {
  const int count = static_cast<int>(t.size()) - 1;
  const double gain = (ratio - 1) / std::log(ratio);
  std::vector<Density> rising(count), falling(count);
  std::vector<char> isDriven(count, false);

  for (int i = count - 1; i >= 0; --i) {
    rising[i] = {gain, ratio * t[i + 1] - t[i], 1 - ratio};
    if (i + 1 < count && rising[i].At(t[i + 1]) <= rising[i + 1].At(t[i + 1])) {
      rising[i] = rising[i + 1];
      isDriven[i] = true;
    }
  }
  Densities densities(count);
  for (int i = 0; i < count; ++i) {
    falling[i] = {gain, t[i + 1] - ratio * t[i], ratio - 1};
    if (i > 0 && falling[i].At(t[i]) <= falling[i - 1].At(t[i])) {
      falling[i] = falling[i - 1];
      isDriven[i] = true;
    }
    if (!isDriven[i]) continue;
    densities[i] = falling[i].At(t[i]) <= rising[i].At(t[i + 1]) ? rising[i] : falling[i];
  }
  return densities;
}

/// Moves the inner parameters to equal steps of mass. `masses` are cumulative, at the interval
/// ends.
void RedistributeParams(std::span<double> t, const Densities& densities,
                        const std::vector<double>& masses, double epsilon) {
  const int count = static_cast<int>(densities.size());
  const std::vector<double> former(t.begin(), t.end());
  const double step = masses.back() / count;
  int interval = 0;
  for (int k = 1; k < count; ++k) {
    const double target = k * step;
    while (interval + 1 < count && masses[interval] * (1 + epsilon) < target) ++interval;

    const double start = former[interval];
    const double end = former[interval + 1];
    const double excess = masses[interval] - target;
    const double found = densities[interval] ? densities[interval]->ParameterBefore(end, excess)
                                             : end - excess * (end - start);
    t[k] = std::min(std::max(found, start), end);
  }
}

}  // namespace

void OneStepQB(const QelGeoFactory* factory, double ratio, double& mass, int intervalCount,
               double* params) {
  if (!params || intervalCount < 1 || !(ratio > 0) || !std::isfinite(ratio)) QelVyrRaiseNull();
  const std::span<double> t(params, intervalCount + 1);
  if (std::adjacent_find(t.begin(), t.end(), std::greater_equal<>()) != t.end()) QelVyrRaiseNull();
  if (ratio == 1) {  // every density is uniform: nothing to balance
    mass = intervalCount;
    return;
  }
  const Densities densities = ImposedDensities(t, ratio);

  std::vector<double> masses;
  mass = 0.0;
  for (int i = 0; i < intervalCount; ++i) {
    mass += densities[i] ? densities[i]->MassBetween(t[i], t[i + 1]) : 1.0;
    masses.push_back(mass);
  }
  if (!std::isfinite(mass)) QelVyrRaiseNull();  // a density that is continued past its pole
  if (mass != intervalCount) {
    RedistributeParams(t, densities, masses, QelToleranceOf(factory).GetZeroRatio());
  }
}

}  // namespace galvorn
