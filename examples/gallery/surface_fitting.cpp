/*
 * Fits a NURBS surface to half a turn of a torus and measures the result both ways. Points of the
 * result are held against the torus by formula, and points of the torus against the result by a
 * minimum distance search. The larger error becomes the panel's deviation. The torus is drawn
 * before the fit and the result after it, and only the fit is timed.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

// The three limits feed both the fitter and the caption, while the panel's asked text spells out
// continuity and degree by hand and has to follow any change.
constexpr double kTolerance = 1e-3;
constexpr int kContinuity = 2;
constexpr int kMaxDegree = 5;

}  // namespace

Panel FitTorusPatch() {
  Panel panel;
  panel.title = "A half-turn torus patch fitted to NURBS";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const QelTorus* torus = factory->CreateTorus(QelMathAxis(), 100, 0, QelPI, 30, 0, QelPI);
  DrawFrontIsoLines(*torus, 4, panel);
  // The count is taken while only the torus is drawn, which separates its lines from those of the
  // result.
  panel.inputs = panel.lines.size();

  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<QelSurFittingToNurbsSur> fitter(
      QelCreateSurFittingToNurbsSur(factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()),
                                    torus, torus->GetLimits(), kTolerance, 0, QelSkillAdvanced));
  // The degree limits and the continuity are set before Run, and the result is read after it.
  fitter->SetMaxDegreeU(kMaxDegree);
  fitter->SetMaxDegreeV(kMaxDegree);
  fitter->SetInternalContinuity(kContinuity);
  fitter->Run();
  const QelNurbsSurface* result = fitter->GetNurbsSurface();
  // The clock stops before the drawing and the 40401 checks that follow, which would otherwise
  // swamp the time of the fit.
  const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;
  DrawFrontIsoLines(*result, 8, panel);

  // Each point of the result against the torus: its distance from the axis circle, less 30.
  const QelSurLimits& limits = result->GetLimits();
  for (int i = 0; i <= 200; ++i) {
    for (int j = 0; j <= 200; ++j) {
      const QelMathPoint p = result->EvalPoint(QelSurParam(i / 200.0, j / 200.0, limits));
      const double radial = std::hypot(p.GetX(), p.GetY());
      // A point (0, 130, 0) has radial 130, and hypot(30, 0) - 30 is 0, so it lies on the torus.
      // At (0, 100, 30.0005) the error is 0.0005. The formula describes the full torus, so it
      // cannot tell whether the patch is covered.
      panel.deviation =
          std::max(panel.deviation, std::abs(std::hypot(radial - 100, p.GetZ()) - 30));
    }
  }
  // And back: a grid of the torus patch lies on the result, so that the result covers all of it.
  const std::unique_ptr<QelDistanceMinPtSur> back(
      QelCreateDistanceMin(factory.get(), nullptr, QelMathPoint(), result, QelSkillAdvanced));
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      // One search is reused for the whole grid. Each pass sets its point and runs again before
      // reading the distance, so the origin given at creation never counts.
      back->SetPoint(torus->EvalPoint(QelSurParam(i / 40.0, j / 40.0, torus->GetLimits())));
      back->Run();
      panel.deviation = std::max(panel.deviation, back->GetDistance());
    }
  }
  panel.tolerance = kTolerance;
  panel.asked = "fit a torus patch, C2, degree <= 5";
  panel.size =
      std::to_string(result->GetNumberOfControlPointsU() * result->GetNumberOfControlPointsV()) +
      " poles";
  // The caption prints the deviation, so it is written after both passes have raised it.
  char caption[200];
  std::snprintf(caption, sizeof caption,
                "asked: tolerance %.0e, C%d, degree <= %d; %d x %d poles; deviation %.1e; %.2f ms",
                kTolerance, kContinuity, kMaxDegree, result->GetNumberOfControlPointsU(),
                result->GetNumberOfControlPointsV(), panel.deviation, time.count());
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
