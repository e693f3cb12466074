/*
 * Sweeps a circle of constant radius along an interpolated spine, then checks the resulting
 * surfaces by sampling them. The sweep is set up, run and read out through its iterator, and the
 * surfaces collected there serve both the drawing and the checks. One check measures grid points
 * against the spine, the other looks for a proper circular section at each spine end. The worst
 * figure of both becomes the panel's deviation, which the caption prints, so the caption is
 * written last.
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
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

// Both the radius law of the sweep and the two checks read this value, so the request and the
// measure cannot drift apart. The panel's title and its asked text repeat it as plain words.
constexpr double kRadius = 4;
constexpr double kTolerance = 1e-3;

/// The largest | distance to the spine - radius | over a grid of 121 x 41 points of the surface.
double RadiusDeviation(const QelGeoFactory* factory, const QelCurve& spine,
                       const QelSurface& surface) {
  double worst = 0;
  const QelSurLimits& limits = surface.GetLimits();
  for (int i = 0; i <= 120; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), i / 120.0);
      const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 40.0);
      // The nearest point is searched on the whole spine, so no match between the surface's u and
      // the spine's parameter is assumed. The search is a new operator for each of the 4961 grid
      // points, freed at the end of each pass.
      const std::unique_ptr<QelDistanceMinPtCrv> distance(QelCreateDistanceMin(
          factory, nullptr, surface.EvalPoint(surface.CreateParam(u, v)), &spine));
      worst = std::max(worst, std::fabs(distance->GetDistance() - kRadius));
    }
  }
  return worst;
}

/// How far the section at one end of the surface's guide direction, u, is from the circle of the
/// radius about `end` in the plane normal to `tangent`: over 40 points of it, the largest of the
/// distance to `end` off the radius and the distance to that plane.
double EndSectionOff(const QelSurface& surface, bool last, const QelMathPoint& end,
                     const QelMathVector& tangent) {
  const QelSurLimits& limits = surface.GetLimits();
  const double u = last ? limits.GetUHigh() : limits.GetULow();
  // With unit length, the dot product below is a true distance from the plane. The tangent must
  // not be null, as its norm divides here.
  const QelMathVector axis = tangent * (1 / tangent.Norm());
  double off = 0;
  // The last step stops short of the high limit, because on a closed section that point repeats
  // the first one.
  for (int j = 0; j < 40; ++j) {
    const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 40.0);
    const QelMathVector radial = surface.EvalPoint(surface.CreateParam(u, v)) - end;
    // The two terms catch different errors: a point 4.001 from the end and 0.002 out of the plane
    // gives 0.001 and 0.002, and the larger one counts.
    off = std::max({off, std::fabs(radial.Norm() - kRadius), std::fabs(radial.Dot(axis))});
  }
  return off;
}

}  // namespace

Panel PipeAlongACurve() {
  Panel panel;
  panel.title = "A pipe of radius 4 along a curve that climbs and turns";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  QelMathSetOfPointsND through(3);
  for (const QelMathPoint& p :
       {QelMathPoint(0, 0, 0), QelMathPoint(30, 10, 6), QelMathPoint(55, 35, 14),
        QelMathPoint(70, 70, 18), QelMathPoint(100, 85, 30)})
    through.AddPoint(p.Data());
  QelCurve* curve = factory->CreateInterpolatingCurve(through);
  const QelChainRef spine = QelMakeForwardChain({curve}, newest);
  QelLaw* radius = factory->CreateConstantLaw(0, 1, kRadius);

  // A circle section about its centre curve, which is the spine itself.
  const auto start = std::chrono::steady_clock::now();
  // The spine is passed at creation and again as the centre curve. All settings go in before Run,
  // and the surfaces are read only after it.
  const std::unique_ptr<QelCanonicProfileSweep> pipe(CreateCanonicProfileSweep(
      factory.get(), spine.Get(), QelFrFImplicitProfile_Circle, nullptr, 0, QelSkillAdvanced));
  pipe->SetSoftwareConfiguration(newest);
  pipe->SetCenterCurve(spine.Get());
  pipe->SetFirstValueLaw(radius);
  pipe->SetResultTolerance(kTolerance);
  pipe->Run();
  std::vector<const QelSurface*> surfaces;
  // The iterator starts before the first sweep, so NextExtrudedSweep comes before any read. A
  // sweep may hold several surfaces, hence the inner loop.
  pipe->BeginningExtrudedSweep();
  while (pipe->NextExtrudedSweep()) {
    for (int i = 0; i < pipe->GetNumberOfExtrudedSurfaces(); ++i)
      surfaces.push_back(pipe->GetExtrudedSurfaces()[i]->GetSweepSurface());
  }
  // The clock stops here, so the time covers creating, running and reading the sweep but none of
  // the drawing or checking.
  const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;

  panel.lines.emplace_back();
  for (int i = 0; i <= 200; ++i)
    panel.lines.back().push_back(
        SeenFromFront(curve->EvalPoint(QelCrvParam(i / 200.0, curve->GetLimits()))));
  int poles = 0;
  for (const QelSurface* surface : surfaces) {
    panel.deviation = std::max(panel.deviation, RadiusDeviation(factory.get(), *curve, *surface));
    // Poles are counted as the product of both directions, and only for sweep surfaces; another
    // kind still counts as a surface but adds no poles.
    if (const auto* swept = dynamic_cast<const QelSweepSurface*>(surface))
      poles += swept->GetNurbsSurface()->GetNumberOfControlPointsU() *
               swept->GetNurbsSurface()->GetNumberOfControlPointsV();
    DrawFrontIsoLines(*surface, 8, panel);
  }
  // The pipe runs the whole spine: the sections at its ends are the circles about the spine's
  // ends, normal to the spine there.
  for (const double end : {0.0, 1.0}) {
    const QelCrvParam t(end, curve->GetLimits());
    const QelMathVector tangent = curve->EvalFirstDeriv(t);
    // Neither the order nor the direction of the surfaces is assumed: every end section is tried
    // and the best one kept. For a single surface, the section at the wrong end is more than 100
    // off and drops out. This finds a pipe that stops early, whose points would still all lie 4
    // from the spine. With no surfaces the value stays infinite and so does the deviation.
    double nearest = INFINITY;
    for (const QelSurface* surface : surfaces) {
      for (const bool last : {false, true})
        nearest = std::min(nearest, EndSectionOff(*surface, last, curve->EvalPoint(t), tangent));
    }
    panel.deviation = std::max(panel.deviation, nearest);
  }

  panel.asked = "a pipe of radius 4 within 1e-3";
  panel.size = std::to_string(surfaces.size()) +
               (surfaces.size() == 1 ? " surface, " : " surfaces, ") + std::to_string(poles) +
               " poles";
  panel.tolerance = kTolerance;
  char caption[200];
  std::snprintf(caption, sizeof caption,
                "asked: radius %g, tolerance %.0e; %s; distance to the spine off the radius, "
                "end sections included, %.1e; %.2f ms",
                kRadius, kTolerance, panel.size.c_str(), panel.deviation, time.count());
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
