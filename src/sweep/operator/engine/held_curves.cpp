// The curves that a sweep holds (its guides, and the profiles it lays as sections), measured by
// their distance to the surfaces of the last run.

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

namespace {

/// Each step of the march bulges most inside it: four samples a span of the result, within bounds.
constexpr int kSamplesPerSpan = 4, kFewestSamples = 200, kMostSamples = 8000;
/// The share of a surface's range along the guides within which a foot lies on its end.
constexpr double kEndShare = 1e-9;

/// A surface of the last run, with the nearest-point search on it and its range along the guides.
struct MeasuredSurface {
  std::unique_ptr<QelDistanceMinPtSur> foot;
  double low = 0, high = 0;
};

}  // namespace

double QelGeneralizedSweepSurfaceCx2::FarthestOfHeldCurves(
    std::span<QelFrFCompositeCurve* const> curves, HeldCurve kind) {
  std::vector<MeasuredSurface> surfaces;
  int spans = 0;
  for (BeginningExtrudedSweep(); NextExtrudedSweep();) {
    for (int i = 0; i < GetNumberOfExtrudedSurfaces(); ++i) {
      const QelSurface* surface = GetExtrudedSurfaces()[i]->GetSweepSurface(1);
      if (surface == nullptr) continue;
      const QelKnotVector* knots =
          kind == HeldCurve::kAlong ? surface->GetKnotVectorU() : surface->GetKnotVectorV();
      if (knots != nullptr) spans += std::max(knots->GetNumberOfKnots() - 1, 1);
      MeasuredSurface measured;
      measured.foot.reset(QelCreateDistanceMin(_Factory, _Configuration, QelMathPoint(), surface,
                                               QelSkillAdvanced));
      double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
      surface->GetLimits().GetExtremities(u0, v0, u1, v1);
      measured.low = u0;
      measured.high = u1;
      surfaces.push_back(std::move(measured));
    }
  }
  if (surfaces.empty()) return 0;
  const int samples = std::clamp(kSamplesPerSpan * spans, kFewestSamples, kMostSamples);
  double farthest = 0;
  for (QelFrFCompositeCurve* held : curves) {
    if (held == nullptr) continue;
    const int count = held->GetNumberOfCurves();
    for (int c = 0; c < count; ++c) {
      const QelCurve* curve = held->GetCurve(c);
      const QelCrvLimits limits = held->GetCurveLimits(c);
      const int steps = std::max(samples / count, 2);
      for (int k = 0; k <= steps; ++k) {
        const QelMathPoint point =
            curve->EvalPoint(QelCrvParam(static_cast<double>(k) / steps, limits));
        // A guide's point whose foot lies on an end of a surface along the guides is beyond the
        // sweep, or at a joint, where the steps meet their sections: it is not measured. A section
        // lies on such an end, and is measured wherever its foot falls.
        double nearest = std::numeric_limits<double>::infinity();
        bool inside = false;
        for (MeasuredSurface& surface : surfaces) {
          surface.foot->SetPoint(point);
          surface.foot->Run();
          const double distance = surface.foot->GetDistance();
          if (!(distance < nearest)) continue;
          nearest = distance;
          const double u = surface.foot->GetSurParam().GetU();
          const double margin = kEndShare * (surface.high - surface.low);
          inside =
              kind == HeldCurve::kAcross || (u > surface.low + margin && u < surface.high - margin);
        }
        if (inside) farthest = std::max(farthest, nearest);
      }
    }
  }
  return farthest;
}

void QelGeneralizedSweepSurfaceCx2::RefuseHeldCurvesOffTolerance(
    std::span<QelFrFCompositeCurve* const> guides,
    std::span<QelFrFCompositeCurve* const> sections) {
  if (!_MarchedPastToleranceAtLeastStep) return;
  const double tolerance = GetMarchedTolerance();
  if (!guides.empty()) {
    const double deviation = FarthestOfHeldCurves(guides, HeldCurve::kAlong);
    if (!(deviation <= tolerance)) RefuseSweepResults("GuideBeyondTolerance", deviation, tolerance);
  }
  if (!sections.empty()) {
    const double deviation = FarthestOfHeldCurves(sections, HeldCurve::kAcross);
    if (!(deviation <= tolerance))
      RefuseSweepResults("ProfileBeyondTolerance", deviation, tolerance);
  }
}

}  // namespace galvorn
