/*
 * Builds a wavy bicubic terrain, marks out a pentagon on it with five lines in its parameter
 * space, and asks the fill operator for surfaces that close the pentagon tangent to the terrain.
 * The terrain serves twice: it carries the side curves, and its normals are the reference when the
 * result is measured. The operator is set up, run and stepped to its result before the surfaces
 * are read. The panel collects the terrain first, then the fill, then the sides, and its deviation
 * decides how the result compares with the tolerance.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr int kSides = 5;
constexpr double kTolerance = 1e-3;
constexpr double kAngleTolerance = 0.5;  // degrees

/// A view from high above the front: x right, y going back and up, z up.
QelMathPoint Seen(const QelMathPoint& p) {
  return {p.GetX() + 0.3 * p.GetY(), 0.7 * p.GetY() + 0.7 * p.GetZ(), 0};
}

/// The uniform bicubic on [0, 1]^2 with 8 x 8 poles (10 i, 10 j, 8 sin 0.5i cos 0.4j).
QelNurbsSurface* Terrain(const QelGeoFactory& factory) {
  constexpr int n = 8;
  QelMathGridOfPoints poles(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      poles(i, j) = {10.0 * i, 10.0 * j, 8 * std::sin(0.5 * i) * std::cos(0.4 * j)};
    }
  }
  // The distinct knots are 0, 0.2, 0.4, 0.6, 0.8 and 1. A clamped cubic with simple inner knots
  // has three more poles than arcs, so 8 poles need n - 3 = 5 arcs; the pole grid and the knot
  // vector must keep this relation.
  std::vector<double> knots;
  for (int i = 0; i <= n - 3; ++i) knots.push_back(double(i) / (n - 3));
  const QelKnotVector vector = QelKnotVector::CreateClamped(3, knots, 1);
  return factory.CreateNurbsSurface(vector, vector, false, poles);
}

/// The iso curves of the support as one path (the panel's first line is drawn in grey): up and
/// down the curves of constant v, then back along those of constant u; `count` must be even.
void DrawSupport(const QelSurface& surface, int count, Panel& panel) {
  const QelSurLimits& limits = surface.GetLimits();
  // This reference holds only while no other line is appended to the panel, so the whole path is
  // written before anything else is drawn.
  std::vector<QelMathPoint>& path = panel.lines.emplace_back();
  for (int direction = 0; direction < 2; ++direction) {
    for (int i = 0; i <= count; ++i) {
      for (int j = 0; j <= 30; ++j) {
        const double a = direction ? 1.0 - double(i) / count : double(i) / count;
        // Alternate curves run backwards, so each starts next to where the last one stopped. With
        // an even count the first pass ends at the high corner (1, 1) of the limits; the second
        // pass starts there, because its a begins at 1 and its b runs down from 1 for i = 0. An
        // odd count would end the first pass at low u and add a stroke across the drawing.
        const double b = (i % 2 == 0) != (direction == 1) ? j / 30.0 : 1.0 - j / 30.0;
        const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), direction ? a : b);
        const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), direction ? b : a);
        path.push_back(Seen(surface.EvalPoint(surface.CreateParam(u, v))));
      }
    }
  }
}

// Each curve becomes a line of its own here, so the order does not matter: a count of 4 adds 5
// curves each way, 10 lines per surface.
void DrawIsoLines(const QelSurface& surface, int count, Panel& panel) {
  const QelSurLimits& limits = surface.GetLimits();
  for (int direction = 0; direction < 2; ++direction) {
    for (int i = 0; i <= count; ++i) {
      panel.lines.emplace_back();
      for (int j = 0; j <= 30; ++j) {
        const double a = double(i) / count, b = j / 30.0;
        const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), direction ? a : b);
        const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), direction ? b : a);
        panel.lines.back().push_back(Seen(surface.EvalPoint(surface.CreateParam(u, v))));
      }
    }
  }
}

}  // namespace

Panel FillAHole() {
  Panel panel;
  panel.title = "A five-sided hole in a terrain filled with tangency";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const QelNurbsSurface* terrain = Terrain(*factory);
  DrawSupport(*terrain, 10, panel);

  // The sides: lines of the terrain's (u, v) between the corners of a pentagon.
  std::vector<const QelPLine*> sides;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < kSides; ++k) {
    // The corners lie on a circle of radius 0.3 about (0.5, 0.5), so u and v stay between 0.2 and
    // 0.8, inside the terrain. Corner 0 is (0.8, 0.5), and the modulo makes corner 5 exactly the
    // same point, which closes the loop without rounding.
    auto corner = [&](int i) {
      const double a = 2 * QelPI * (i % kSides) / kSides;
      return terrain->CreateParam(0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a));
    };
    sides.push_back(factory->CreatePLine(corner(k), corner(k + 1), terrain));
    curves.push_back(sides.back());
    limits.push_back(sides.back()->GetLimits());
  }

  // The time covers creating, running and reading the fill, but not the drawing and measuring
  // below.
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory.get(), kSides, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  // The operator counts sides from 1, while the arrays passed to it count from 0.
  for (int k = 1; k <= kSides; ++k) fill->SetContinuity(k, 1);
  fill->Run();
  fill->Beginning();
  fill->Next();
  // The pointers are copied into a vector so that the drawing and the measuring below can each
  // loop over them.
  const std::vector<const QelSurface*> surfaces(fill->GetSurface(),
                                                fill->GetSurface() + fill->GetNumberOfSurfaces());
  const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;

  int poles = 0;
  for (const QelSurface* surface : surfaces) {
    DrawIsoLines(*surface, 4, panel);
    const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(surface);
    poles += nurbs->GetNumberOfControlPointsU() * nurbs->GetNumberOfControlPointsV();
  }

  // 51 points of each side projected onto the fill: the distance, and the angle between the
  // normals of the terrain and of the fill there.
  double angle = 0;
  for (const QelPLine* side : sides) {
    panel.lines.emplace_back();
    for (int s = 0; s <= 50; ++s) {
      const QelCrvParam t(s / 50.0, side->GetLimits());
      const QelMathPoint point = side->EvalPoint(t);
      panel.lines.back().push_back(Seen(point));
      // Larger than real distances, so the first surface is taken and later ones replace it only
      // when closer. The normal is then read at the foot point on that nearest surface.
      double nearest = 1e300;
      QelMathVector fillNormal;
      for (const QelSurface* surface : surfaces) {
        const std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory.get(), nullptr, point, surface));
        if (distance->GetDistance() < nearest) {
          nearest = distance->GetDistance();
          surface->EvalNormal(distance->GetSurParam(), fillNormal);
        }
      }
      QelMathVector terrainNormal;
      terrain->EvalNormal(side->EvalSurParam(t), terrainNormal);
      double between = terrainNormal.GetAngleTo(fillNormal);
      // The fill may be oriented against the terrain, so only the angle between the normal lines
      // counts: 179.9 degrees becomes 0.1.
      if (between > QelPI / 2) between = QelPI - between;
      panel.deviation = std::max(panel.deviation, nearest);
      angle = std::max(angle, between * 180 / QelPI);
    }
  }
  // An angle over its tolerance counts as a deviation over its own.
  if (angle > kAngleTolerance) panel.deviation = std::max(panel.deviation, 2 * kTolerance);
  panel.tolerance = kTolerance;
  panel.asked = "fill a five-sided hole, G1 to the terrain";
  panel.size = std::to_string(surfaces.size()) + " surfaces, " + std::to_string(poles) + " poles";
  char caption[240];
  std::snprintf(caption, sizeof caption,
                "asked: tangency on %d sides; %zu surfaces, %d poles; deviation %.1e (tolerance "
                "%.0e), angle %.3f degree (tolerance %.1f); %.2f ms",
                kSides, surfaces.size(), poles, panel.deviation, kTolerance, angle, kAngleTolerance,
                time.count());
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
