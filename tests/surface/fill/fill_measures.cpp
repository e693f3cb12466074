#include "fill_measures.h"

#include <algorithm>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn::fill_test {

double NearestOnPatches(const QelGeoFactory* factory, const QelMathPoint& p,
                        const std::vector<QelSurface*>& patches, const QelSurface* skip,
                        QelMathVector& normal) {
  double nearest = 1e300;
  for (const QelSurface* patch : patches) {
    if (patch == skip) continue;
    std::unique_ptr<QelDistanceMinPtSur> d(QelCreateDistanceMin(factory, nullptr, p, patch));
    if (d->GetDistance() < nearest) {
      nearest = d->GetDistance();
      patch->EvalNormal(d->GetSurParam(), normal);
    }
  }
  return nearest;
}

double Degrees(const QelMathVector& a, const QelMathVector& b) {
  double angle = a.GetAngleTo(b);
  if (angle > QelPI / 2) angle = QelPI - angle;
  return angle * 180 / QelPI;
}

double InsideCosine(const QelGeoFactory* factory, const std::vector<QelSurface*>& patches,
                    const std::vector<const QelSurface*>& supports,
                    const std::vector<double>& senses, int steps) {
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> feet;
  for (const QelSurface* support : supports) {
    feet.emplace_back(QelCreateDistanceMin(factory, nullptr, QelMathPoint(), support));
  }
  std::vector<double> cosines;
  for (const QelSurface* patch : patches) {
    const QelSurLimits limits = patch->GetLimits();
    for (int a = 0; a <= steps; ++a) {
      for (int b = 0; b <= steps; ++b) {
        const QelSurParam at(double(a) / steps, double(b) / steps, limits);
        const QelMathPoint p = patch->EvalPoint(at);
        double nearest = 1e300;
        QelMathVector reference;
        for (std::size_t k = 0; k < supports.size(); ++k) {
          feet[k]->SetPoint(p);
          feet[k]->Run();
          if (feet[k]->GetDistance() < nearest) {
            nearest = feet[k]->GetDistance();
            supports[k]->EvalNormal(feet[k]->GetSurParam(), reference);
            if (!senses.empty()) reference *= senses[k];
          }
        }
        QelMathVector normal;
        if (patch->EvalNormal(at, normal)) cosines.push_back(normal.Dot(reference));
      }
    }
  }
  int positive = 0;
  for (const double c : cosines) positive += c > 0 ? 1 : 0;
  const double sense = 2 * positive >= static_cast<int>(cosines.size()) ? 1 : -1;
  double least = 1;
  for (const double c : cosines) least = std::min(least, sense * c);
  return least;
}

}  // namespace galvorn::fill_test
