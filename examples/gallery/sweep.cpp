#include <algorithm>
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
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

std::vector<QelMathPoint> Dense(const QelCurve& curve, int count) {
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= count; ++i)
    points.push_back(curve.EvalPoint(QelCrvParam(double(i) / count, curve.GetLimits())));
  return points;
}

/// A view from the front and a little above: x right, z up, y going back.
QelMathPoint Seen(const QelMathPoint& p) {
  return {p.GetX() + 0.35 * p.GetY(), p.GetZ() + 0.25 * p.GetY(), 0};
}

/// The samples of one border of a surface: `side` 0 to 3 is u low, u high, v low, v high.
std::vector<QelMathPoint> Border(const QelSurface& surface, int side, int count) {
  const QelSurLimits& limits = surface.GetLimits();
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= count; ++i) {
    const double t = double(i) / count;
    const double u = side < 2 ? (side == 0 ? limits.GetULow() : limits.GetUHigh())
                              : std::lerp(limits.GetULow(), limits.GetUHigh(), t);
    const double v = side >= 2 ? (side == 2 ? limits.GetVLow() : limits.GetVHigh())
                               : std::lerp(limits.GetVLow(), limits.GetVHigh(), t);
    points.push_back(surface.EvalPoint(surface.CreateParam(u, v)));
  }
  return points;
}

/// How far a border is from lying along the whole of a line: its farthest point off the line, or
/// its ends off the line's ends, whichever is larger.
double Farthest(const std::vector<QelMathPoint>& points, const std::vector<QelMathPoint>& line) {
  double farthest = 0.0;
  for (const QelMathPoint& p : points) farthest = std::max(farthest, DistanceToPolyline(p, line));
  const double ends = std::min(
      std::max(points.front().DistanceTo(line.front()), points.back().DistanceTo(line.back())),
      std::max(points.front().DistanceTo(line.back()), points.back().DistanceTo(line.front())));
  return std::max(farthest, ends);
}

}  // namespace

Panel BiRailSweep() {
  Panel panel;
  panel.title = "A profile arc swept between two rails that leave its plane at an angle";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  // The profile stands in the plane x = 0 from rail to rail; the straight rail leaves that plane
  // at 45 degrees, the curved one at about 37. The planes normal to the straight rail miss the
  // ends of the curved one, so the sections run from rail end to rail end instead.
  QelMathSetOfPointsND through(3);
  for (const QelMathPoint& p : {QelMathPoint(0, 20, 0), QelMathPoint(35, 28, 45),
                                QelMathPoint(70, 33, 80), QelMathPoint(100, 40, 105)})
    through.AddPoint(p.Data());
  QelCurve* rising = factory->CreateInterpolatingCurve(through);
  QelCurve* straight = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(100, 0, 100));
  const std::vector<QelMathPoint> arcPoles = {{0, 0, 0}, {0, 10, 10}, {0, 20, 0}};
  QelCurve* arc = factory->CreateNurbsCurve(QelKnotVector(2), false,
                                            std::span<const QelMathPoint>(arcPoles), nullptr);
  const QelChainRef rail1 = QelMakeForwardChain({straight}, newest);
  const QelChainRef rail2 = QelMakeForwardChain({rising}, newest);
  const QelChainRef profile = QelMakeForwardChain({arc}, newest);

  QelFrFCompositeCurve* rails[2] = {rail1.Get(), rail2.Get()};
  std::unique_ptr<QelBiRailSweep> sweep(
      CreateBiRailSweep(factory.get(), rails, profile.Get(), 5, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(newest);
  sweep->SetResultTolerance(1e-3);
  sweep->Run();

  std::vector<QelSurface*> surfaces;
  sweep->BeginningExtrudedSweep();
  while (sweep->NextExtrudedSweep()) {
    for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i)
      surfaces.push_back(sweep->GetExtrudedSurfaces()[i]->GetExtrudedSurface());
  }
  int poles = 0;
  for (QelSurface* surface : surfaces) {
    if (auto* swept = dynamic_cast<QelSweepSurface*>(surface); swept && swept->GetNurbsSurface())
      poles += swept->GetNurbsSurface()->GetNumberOfControlPointsU() *
               swept->GetNurbsSurface()->GetNumberOfControlPointsV();
  }

  // Of the four borders, the one nearest the profile is the first section, and one border runs
  // along each rail from end to end.
  const std::vector<QelMathPoint> line1 = Dense(*straight, 4000), line2 = Dense(*rising, 4000),
                                  section = Dense(*arc, 4000);
  double onRail1 = INFINITY, onRail2 = INFINITY, onProfile = INFINITY;
  for (QelSurface* surface : surfaces) {
    for (int side = 0; side < 4; ++side) {
      const std::vector<QelMathPoint> border = Border(*surface, side, 200);
      onRail1 = std::min(onRail1, Farthest(border, line1));
      onRail2 = std::min(onRail2, Farthest(border, line2));
      onProfile = std::min(onProfile, Farthest(border, section));
    }
    const QelSurLimits& limits = surface->GetLimits();
    for (int direction = 0; direction < 2; ++direction) {
      for (int i = 0; i <= 10; ++i) {
        panel.lines.emplace_back();
        for (int j = 0; j <= 60; ++j) {
          const double a = i / 10.0, b = j / 60.0;
          const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), direction ? a : b);
          const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), direction ? b : a);
          panel.lines.back().push_back(Seen(surface->EvalPoint(surface->CreateParam(u, v))));
        }
      }
    }
  }
  panel.deviation = std::max({onRail1, onRail2, onProfile});
  for (const std::vector<QelMathPoint>* input : {&line1, &line2, &section}) {
    panel.lines.insert(panel.lines.begin(), std::vector<QelMathPoint>());
    for (const QelMathPoint& p : *input) panel.lines.front().push_back(Seen(p));
  }
  panel.inputs = 3;

  panel.asked = "sweep a profile between two rails";
  panel.size = std::to_string(surfaces.size()) + " surface, " + std::to_string(poles) + " poles";
  panel.tolerance = 1e-3;
  char caption[160];
  std::snprintf(caption, sizeof caption,
                "borders off the rails %.1e and %.1e, first section off the profile %.1e", onRail1,
                onRail2, onProfile);
  panel.caption = caption;
  sweep.reset();
  return panel;
}

}  // namespace galvorn::gallery
