// The curves that a sweep holds (its guides, and the profiles it lays as sections), measured by
// their distance to the surfaces of the last run.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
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

/// About each curvature break of a guide, samples on each side out to the next knot, closer
/// towards the break as the cube of their rank: the segments that end on a break are short.
constexpr int kSamplesBesideBreak = 64;

}  // namespace

/// The surfaces of the last run, and how they hold curves of that kind.
struct QelGeneralizedSweepSurfaceCx2::HeldCurveMeasure {
  /// A surface, with the nearest-point search on it and its range along the guides.
  struct MeasuredSurface {
    std::unique_ptr<QelDistanceMinPtSur> foot;
    double low = 0, high = 0;
  };
  std::vector<MeasuredSurface> surfaces;
  HeldCurve kind = HeldCurve::kAlong;
  int spans = 0;  // of the surfaces along the curves

  /// The distance of the point to the surfaces, or -1 where a guide's point has its foot on an
  /// end of a surface along the guides: it is beyond the sweep, or at a joint, where the steps
  /// meet their sections. A section lies on such an end, and is measured wherever its foot falls.
  double Distance(const QelMathPoint& point) {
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
    return inside ? nearest : -1.0;
  }
};

QelGeneralizedSweepSurfaceCx2::HeldCurveMeasure QelGeneralizedSweepSurfaceCx2::MeasureOfHeldCurves(
    HeldCurve kind) {
  HeldCurveMeasure measure;
  measure.kind = kind;
  for (BeginningExtrudedSweep(); NextExtrudedSweep();) {
    for (int i = 0; i < GetNumberOfExtrudedSurfaces(); ++i) {
      const QelSurface* surface = GetExtrudedSurfaces()[i]->GetSweepSurface(1);
      if (surface == nullptr) continue;
      const QelKnotVector* knots =
          kind == HeldCurve::kAlong ? surface->GetKnotVectorU() : surface->GetKnotVectorV();
      if (knots != nullptr) measure.spans += std::max(knots->GetNumberOfKnots() - 1, 1);
      HeldCurveMeasure::MeasuredSurface measured;
      measured.foot.reset(QelCreateDistanceMin(_Factory, _Configuration, QelMathPoint(), surface,
                                               QelSkillAdvanced));
      double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
      surface->GetLimits().GetExtremities(u0, v0, u1, v1);
      measured.low = u0;
      measured.high = u1;
      measure.surfaces.push_back(std::move(measured));
    }
  }
  return measure;
}

double QelGeneralizedSweepSurfaceCx2::FarthestOfHeldCurves(
    std::span<QelFrFCompositeCurve* const> curves, HeldCurve kind) {
  HeldCurveMeasure measure = MeasureOfHeldCurves(kind);
  if (measure.surfaces.empty()) return 0;
  const int samples = std::clamp(kSamplesPerSpan * measure.spans, kFewestSamples, kMostSamples);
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
        farthest = std::max(farthest, measure.Distance(point));
      }
    }
  }
  return farthest;
}

double QelGeneralizedSweepSurfaceCx2::FarthestOfGuidesAboutCurvatureBreaks(
    std::span<QelFrFCompositeCurve* const> guides) {
  std::optional<HeldCurveMeasure> measure;
  double farthest = 0;
  for (QelFrFCompositeCurve* guide : guides) {
    if (guide == nullptr) continue;
    QelRawCollint curves;
    QelRawColldouble breaks;
    guide->FindInnerDiscontinuities(1, 2, &curves, &breaks);
    for (int j = 1; j <= curves.Size() && j <= breaks.Size(); ++j) {
      const QelCurve* curve = guide->GetCurve(curves[j]);
      if (curve == nullptr) continue;
      if (!measure) {
        measure = MeasureOfHeldCurves(HeldCurve::kAlong);
        if (measure->surfaces.empty()) return 0;
      }
      const QelCrvLimits limits = guide->GetCurveLimits(curves[j]);
      const double low = limits.GetLow().GetParam(), high = limits.GetHigh().GetParam();
      const double at = breaks[j];
      // Out to the knots beside the break, within the curve's part in the chain.
      double before = low, after = high;
      if (const QelKnotVector* knots = curve->GetKnotVector()) {
        for (int k = 0; k < knots->GetNumberOfKnots(); ++k) {
          const double knot = knots->GetKnots()[k];
          if (knot < at && knot > before) before = knot;
          if (knot > at && knot < after) after = knot;
        }
      }
      farthest = std::max(farthest, measure->Distance(curve->EvalPoint(curve->CreateParam(at))));
      for (int k = 1; k <= kSamplesBesideBreak; ++k) {
        const double share = std::pow(static_cast<double>(k) / kSamplesBesideBreak, 3);
        for (const double t : {at - share * (at - before), at + share * (after - at)}) {
          farthest = std::max(farthest, measure->Distance(curve->EvalPoint(curve->CreateParam(t))));
        }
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

void QelGeneralizedSweepSurfaceCx2::RefuseGuidesOffToleranceAboutCurvatureBreaks(
    std::span<QelFrFCompositeCurve* const> guides) {
  const double tolerance = GetMarchedTolerance();
  const double deviation = FarthestOfGuidesAboutCurvatureBreaks(guides);
  if (!(deviation <= tolerance)) RefuseSweepResults("GuideBeyondTolerance", deviation, tolerance);
}

}  // namespace galvorn
