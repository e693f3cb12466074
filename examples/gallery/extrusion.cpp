#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

QelNurbsCurve* Through(const QelGeoFactory& factory, std::initializer_list<QelMathPoint> points) {
  QelMathSetOfPointsND set(3);
  for (const QelMathPoint& point : points) set.AddPoint(point.Data());
  return factory.CreateInterpolatingCurve(set);
}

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

/// The surface on a grid of its parameters, and its iso lines drawn into the panel.
std::vector<QelMathPoint> Grid(const QelSurface& surface, Panel& panel) {
  const QelSurLimits& limits = surface.GetLimits();
  std::vector<QelMathPoint> points;
  for (int direction = 0; direction < 2; ++direction) {
    for (int i = 0; i <= 12; ++i) {
      panel.lines.emplace_back();
      for (int j = 0; j <= 60; ++j) {
        const double a = i / 12.0, b = j / 60.0;
        const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), direction ? a : b);
        const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), direction ? b : a);
        points.push_back(surface.EvalPoint(surface.CreateParam(u, v)));
        panel.lines.back().push_back(Seen(points.back()));
      }
    }
  }
  return points;
}

/// Makes the surface of one profile along one center; the caller deletes the object before the
/// extruder, and the surface stays in the factory.
std::unique_ptr<QelPGMExtruded> Extrude(QelExtruder& extruder, QelGeometry* profile,
                                        QelGeometry* center) {
  // No neighbours: no related objects, geometries or signs.
  return std::unique_ptr<QelPGMExtruded>(
      extruder.CreateExtruded(profile, nullptr, center, nullptr, {}, {}, {}, QelPGMExtruder::C1));
}

}  // namespace

Panel RevolveAndExtrude() {
  Panel panel;
  panel.title = "A profile revolved by three quarters, and a wave extruded";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  // A vase: the profile lies in the plane y = 0 and turns about z.
  QelNurbsCurve* vase = Through(*factory, {{3, 0, 0}, {5, 0, 2}, {3.5, 0, 5}, {4.5, 0, 8}});
  const std::unique_ptr<QelExtruderByCircle> revolution(QelCreateExtruder(
      factory.get(), QelMathAxis(QelMathPoint(), QelMathI, QelMathJ, QelMathK), newest));
  const QelCircle* turn =
      factory->CreateCircle(1, QelMathPlane(QelMathPoint(), QelMathI, QelMathJ), 0, 1.5 * QelPI);
  const std::unique_ptr<QelPGMExtruded> revolved =
      Extrude(*revolution, factory->CreateSimCurve(vase), factory->CreateSimCurve(turn));
  const auto* vaseSurface = QelCast<QelSurface>(revolved->GetResult());

  // A wave in the plane z = 0, beside it, pushed up along z.
  QelNurbsCurve* wave = Through(*factory, {{10, 0, 0}, {13, 2, 0}, {16, -1, 0}, {19, 1, 0}});
  const std::unique_ptr<QelExtruderByLine> prism(
      QelCreateExtruder(factory.get(), QelMathPoint(10, 0, 0), newest));
  const QelLine* height = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(10, 0, 6));
  const std::unique_ptr<QelPGMExtruded> extruded =
      Extrude(*prism, factory->CreateSimCurve(wave), factory->CreateSimCurve(height));
  const auto* waveSurface = QelCast<QelSurface>(extruded->GetResult());

  // Each point of the revolved surface, turned back into the plane y = 0, lies on the profile;
  // each point of the prism, brought down to z = 0, lies on the wave.
  const std::vector<QelMathPoint> vaseLine = Dense(*vase, 4000), waveLine = Dense(*wave, 4000);
  for (const QelMathPoint& p : Grid(*vaseSurface, panel)) {
    const QelMathPoint back(std::hypot(p.GetX(), p.GetY()), 0, p.GetZ());
    panel.deviation = std::max(panel.deviation, DistanceToPolyline(back, vaseLine));
  }
  for (const QelMathPoint& p : Grid(*waveSurface, panel)) {
    const QelMathPoint down(p.GetX(), p.GetY(), 0);
    panel.deviation = std::max(panel.deviation, DistanceToPolyline(down, waveLine));
  }
  panel.lines.insert(panel.lines.begin(), std::vector<QelMathPoint>());
  for (const QelMathPoint& p : vaseLine) panel.lines.front().push_back(Seen(p));

  panel.asked = "revolve a profile, extrude a wave";
  panel.size = "2 surfaces";
  panel.tolerance = 1e-4;  // the dense polylines stand for the profiles within this
  char caption[160];
  std::snprintf(
      caption, sizeof caption, "%s and %s; farthest surface point from its profile %.1e",
      vaseSurface->IsATypeOf(QelRevolutionSurfaceType) ? "a revolution" : "a surface",
      waveSurface->IsATypeOf(QelTabulatedCylinderType) ? "a tabulated cylinder" : "a surface",
      panel.deviation);
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
