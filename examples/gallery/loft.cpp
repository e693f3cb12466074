/*
 * Builds a straight guide and four arched profiles that start on it, has the library sweep the
 * profiles along the guide, then measures and draws the outcome. The curves go in wrapped as
 * chains; the surfaces come back through an iteration over the sweep and are gathered in one list,
 * which feeds the measuring, the drawing and the pole count. The panel tells input from result by
 * position, so the given curves are drawn before the surfaces.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr double kTolerance = 1e-3;

/// A cubic Bezier arc in the plane x = `x`, from the guide (x, 0, 0) to (x, width, 0), raised by
/// `bulge` in between.
QelCurve* Profile(const QelGeoFactory& factory, double x, double width, double bulge) {
  // Poles spaced by a third of the width make y advance evenly with the parameter. The arc peaks
  // at three quarters of the bulge, not at the bulge itself: a bulge of 4 rises to 3 at mid-width.
  const std::vector<QelMathPoint> poles = {
      {x, 0, 0}, {x, width / 3, bulge}, {x, 2 * width / 3, bulge}, {x, width, 0}};
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 4),
                                  false, std::span<const QelMathPoint>(poles), nullptr);
}

/// The largest distance from 50 points of the curve to the nearest of the surfaces.
double DistanceToSurfaces(const QelGeoFactory* factory, const QelCurve& curve,
                          const std::vector<const QelSurface*>& surfaces) {
  double worst = 0;
  // Dividing by 49 makes the 50 samples include both ends of the curve.
  for (int i = 0; i < 50; ++i) {
    const QelMathPoint point = curve.EvalPoint(QelCrvParam(i / 49.0, curve.GetLimits()));
    worst = std::max(worst, DistanceToNearestSurface(factory, point, surfaces));
  }
  return worst;
}

}  // namespace

Panel LoftAlongAGuide() {
  Panel panel;
  panel.title = "Four profiles swept along a guide: a loft";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(100, 0, 0));
  const QelChainRef guide = QelMakeForwardChain({line}, newest);
  struct Section {
    double x, width, bulge;
  };
  std::vector<QelCurve*> curves;
  std::vector<QelChainRef> chains;
  std::vector<QelFrFCompositeCurve*> profiles;
  // Each x is a station on the guide, which runs from x = 0 to 100, so the first and last profiles
  // sit at its two ends.
  for (const Section& s :
       {Section{0, 30, 4}, Section{30, 24, 14}, Section{65, 36, 6}, Section{100, 28, 12}}) {
    curves.push_back(Profile(*factory, s.x, s.width, s.bulge));
    chains.push_back(QelMakeForwardChain({curves.back()}, newest));
    // The sweep takes an array of plain pointers, while chains keeps the references they came from
    // in scope until the function returns.
    profiles.push_back(chains.back().Get());
  }

  // The time covers creating the sweep, running it and collecting its surfaces, but not building
  // the curves or measuring the result.
  const auto start = std::chrono::steady_clock::now();
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  const std::unique_ptr<QelCrvCrvSweep> loft(CreateCrvCrvSweep(
      factory.get(), guides, 1, profiles.data(), int(profiles.size()), QelSkillAdvanced));
  loft->SetSoftwareConfiguration(newest);
  loft->SetResultTolerance(kTolerance);
  loft->Run();
  std::vector<const QelSurface*> surfaces;
  // The iteration has to be started before the first call of NextExtrudedSweep, whose answer ends
  // the loop. One step may yield several surfaces, hence the inner loop.
  loft->BeginningExtrudedSweep();
  while (loft->NextExtrudedSweep()) {
    for (int i = 0; i < loft->GetNumberOfExtrudedSurfaces(); ++i)
      surfaces.push_back(loft->GetExtrudedSurfaces()[i]->GetSweepSurface());
  }
  const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;

  // The profiles and the guide in grey, then the surfaces; each given curve measured against them.
  curves.push_back(line);
  // The guide joined the list last, so it is drawn and measured like the profiles. The deviation
  // speaks for these five curves and not for the shape of the surfaces between them.
  for (const QelCurve* curve : curves) {
    std::vector<QelMathPoint>& drawn = panel.lines.emplace_back();
    for (int i = 0; i <= 60; ++i)
      drawn.push_back(SeenFromFront(curve->EvalPoint(QelCrvParam(i / 60.0, curve->GetLimits()))));
    panel.deviation =
        std::max(panel.deviation, DistanceToSurfaces(factory.get(), *curve, surfaces));
  }
  // Taken before the iso lines are added: four profiles and one guide give 5 grey lines.
  panel.inputs = panel.lines.size();
  int poles = 0;
  for (const QelSurface* surface : surfaces) {
    DrawFrontIsoLines(*surface, 8, panel);
    // A surface of another type is still drawn and counted as a surface, but adds nothing to the
    // pole total.
    if (const auto* swept = dynamic_cast<const QelSweepSurface*>(surface))
      poles += swept->GetNurbsSurface()->GetNumberOfControlPointsU() *
               swept->GetNurbsSurface()->GetNumberOfControlPointsV();
  }
  // With nothing to measure against, the deviation is infinite, so that an empty result counts as
  // over tolerance.
  if (surfaces.empty()) panel.deviation = INFINITY;

  panel.asked = "loft 4 profiles along a guide";
  panel.size = std::to_string(surfaces.size()) +
               (surfaces.size() == 1 ? " surface, " : " surfaces, ") + std::to_string(poles) +
               " poles";
  panel.tolerance = kTolerance;
  char caption[200];
  std::snprintf(caption, sizeof caption,
                "asked: tolerance %.0e; %s; guide and profiles off the result %.1e; %.2f ms",
                kTolerance, panel.size.c_str(), panel.deviation, time.count());
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
