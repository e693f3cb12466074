/*
 * Offsets a waving patch with the library and checks the result independently, by distance
 * searches in both directions. Going from result to patch shows that the sampled points lie at the
 * right distance; going from patch to result shows that no sampled part of the patch was left
 * without an offset. Both passes feed one running maximum, which is the deviation reported. The
 * patch is drawn before the result, because the panel greys its leading lines.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/offset_surface.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr double kOffset = 3;
constexpr double kTolerance = 1e-3;

/// A view from the front and above: x right, y going back and up, z up.
QelMathPoint Seen(const QelMathPoint& p) {
  // A point at y = 20 on the ground shifts right by 8 and up by 7, so depth stays visible in a
  // flat drawing.
  return {p.GetX() + 0.4 * p.GetY(), p.GetZ() + 0.35 * p.GetY(), 0};
}

void DrawIsoLines(const QelSurface& surface, int count, Panel& panel) {
  const QelSurLimits& limits = surface.GetLimits();
  for (int direction = 0; direction < 2; ++direction) {
    for (int i = 0; i <= count; ++i) {
      // Each iso line is a polyline of its own with 41 points; a count of 5 gives 6 lines per
      // direction, 12 in all.
      panel.lines.emplace_back();
      for (int j = 0; j <= 40; ++j) {
        const double a = double(i) / count, b = j / 40.0;
        const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), direction ? a : b);
        const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), direction ? b : a);
        panel.lines.back().push_back(Seen(surface.EvalPoint(QelSurParam(u, v))));
      }
    }
  }
}

/// A bicubic sheet of 6 x 5 poles that waves in both directions.
QelNurbsSurface* WavyPatch(const QelGeoFactory& factory) {
  // A clamped cubic with single inner knots has 4 poles plus one per inner knot: two inner knots
  // give 6 along u, one gives 5 along v.
  const double knotsU[] = {0, 0.3, 0.6, 1};
  const double knotsV[] = {0, 0.5, 1};
  const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
  const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
  // Sized from the knot vectors, so the grid keeps matching them if the knots change.
  QelMathGridOfPoints poles(u.GetNumberOfControlPoints(), v.GetNumberOfControlPoints());
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      poles.SetPoint(QelMathPoint(20.0 * i, 20.0 * j, 6 * std::sin(1.3 * i) * std::cos(0.9 * j)), i,
                     j);
    }
  }
  return factory.CreateNurbsSurface(u, v, false, poles);
}

}  // namespace

Panel OffsetAWavyPatch() {
  Panel panel;
  panel.title = "A wavy NURBS patch and its offset by 3";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsSurface* patch = WavyPatch(*factory);
  DrawIsoLines(*patch, 5, panel);
  // Read between the two drawing calls, so that it counts the patch's lines and not those of the
  // result.
  panel.inputs = panel.lines.size();

  // Only the operator is timed; the drawing and both checks stay outside.
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<QelFrFOffsetSur> offset(
      QelCreateFrFOffsetSur(factory.get(), patch, kOffset, kTolerance, 1, QelSkillAdvanced));
  offset->SetSoftwareConfiguration(configuration);
  offset->Run();
  const QelNurbsSurface* result = offset->GetSurface();
  const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;
  DrawIsoLines(*result, 5, panel);

  // Each point of a grid of the result against the patch: its least distance, less the offset.
  const std::unique_ptr<QelDistanceMinPtSur> distance(
      QelCreateDistanceMin(factory.get(), configuration, QelMathPoint(), patch, QelSkillAdvanced));
  const QelSurLimits& limits = result->GetLimits();
  for (int i = 0; i <= 30; ++i) {
    for (int j = 0; j <= 30; ++j) {
      // One search object serves all 961 grid points. The point given at its creation is a
      // placeholder; each new point needs its own Run before the distance is read.
      distance->SetPoint(
          result->EvalPoint(QelSurParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 30.0),
                                        std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 30.0))));
      distance->Run();
      // The absolute value counts too near and too far alike: a distance of 2.9996 gives 0.0004.
      // The distance has no sign, so this does not tell which side the result lies on.
      panel.deviation = std::max(panel.deviation, std::abs(distance->GetDistance() - kOffset));
    }
  }
  // And back: each point of a grid of the patch, moved by the offset along its normal (to either
  // side), lies on the result, so that the result covers the whole patch.
  const std::unique_ptr<QelDistanceMinPtSur> back(
      QelCreateDistanceMin(factory.get(), configuration, QelMathPoint(), result, QelSkillAdvanced));
  const QelSurLimits& own = patch->GetLimits();
  for (int i = 0; i <= 30; ++i) {
    for (int j = 0; j <= 30; ++j) {
      const QelSurParam at(std::lerp(own.GetULow(), own.GetUHigh(), i / 30.0),
                           std::lerp(own.GetVLow(), own.GetVHigh(), j / 30.0));
      QelMathVector normal;
      patch->EvalNormal(at, normal);
      // Starts at infinity so that the first side tried replaces it.
      double nearest = INFINITY;
      for (const double side : {kOffset, -kOffset}) {
        // Dividing by the norm makes the step exactly 3 long whatever the length of the normal: a
        // normal of length 2 is scaled by 1.5.
        back->SetPoint(patch->EvalPoint(at) + normal * (side / normal.Norm()));
        back->Run();
        nearest = std::min(nearest, back->GetDistance());
      }
      // The better of the two sides counts, since the point moved to the wrong side is expected to
      // lie far from the result.
      panel.deviation = std::max(panel.deviation, nearest);
    }
  }
  panel.tolerance = kTolerance;
  panel.asked = "offset a wavy patch by 3";
  const int nU = result->GetNumberOfControlPointsU(), nV = result->GetNumberOfControlPointsV();
  panel.size = std::to_string(nU) + " x " + std::to_string(nV) + " poles";
  char caption[200];
  std::snprintf(caption, sizeof caption,
                "asked: offset %g, tolerance %.0e; %d x %d poles of degrees %d x %d; deviation "
                "%.1e; %.2f ms",
                kOffset, kTolerance, nU, nV, result->GetKnotVectorU()->GetDegree(),
                result->GetKnotVectorV()->GetDegree(), panel.deviation, time.count());
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
