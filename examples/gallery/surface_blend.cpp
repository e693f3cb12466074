/*
 * Blends a line on a cylinder to a line on a plane with a tangent surface, then checks the result
 * against geometry worked out by hand. The two lines are given to the blend as curves in the
 * parameters of their supports, and built a second time as points in space for the check. Each of
 * the four borders of the blend is compared with both lines, and the nearest border supplies the
 * distance and the angle between normals. The supports and lines are drawn first, then the iso
 * curves, and the blend is removed at the very end.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

// The measured angles are in radians and are turned into degrees before they meet this limit.
constexpr double kAngleTolerance = 0.1;  // degrees

/// A view from the end and a little aside: y right, z up, x going back.
QelMathPoint Seen(const QelMathPoint& p) {
  // Depth shifts a point right and up: (100, 60, -40) is drawn at (90, -25).
  return {p.GetY() + 0.3 * p.GetX(), p.GetZ() + 0.15 * p.GetX(), 0};
}

// Gives count + 1 points with both ends included. With alongU set, u runs from low to high and
// `fixed` is v; otherwise the roles swap.
std::vector<QelMathPoint> Iso(const QelSurface& surface, bool alongU, double fixed, double low,
                              double high, int count) {
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= count; ++i) {
    const double t = std::lerp(low, high, double(i) / count);
    points.push_back(
        surface.EvalPoint(alongU ? surface.CreateParam(t, fixed) : surface.CreateParam(fixed, t)));
  }
  return points;
}

std::vector<QelMathPoint> SeenAll(const std::vector<QelMathPoint>& points) {
  std::vector<QelMathPoint> seen;
  for (const QelMathPoint& p : points) seen.push_back(Seen(p));
  return seen;
}

}  // namespace

Panel TangentSurfaceBlend() {
  Panel panel;
  panel.title = "A surface blend tangent to a cylinder and to a plane";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  // The cylinder of radius 20 about y = 3, z = -2 along x; its generator at 60 degrees from +z
  // towards +y; the plane z = -40 and its line y = 60; x from 5 to 105.
  const double radius = 20, angle = -QelPI / 3;
  const QelMathPoint axisOrigin(0, 3, -2);
  // The cylinder's angle starts at +z and grows towards -y, so 60 degrees towards +y is the
  // negative angle above. The range from -pi to 0 therefore covers the +y half, where the
  // generator lies.
  QelCylinder* cylinder =
      factory->CreateCylinder(QelMathAxis(axisOrigin, QelMathVector(0, 0, 1),
                                          QelMathVector(0, -1, 0), QelMathVector(1, 0, 0)),
                              radius, 0, 110, -QelPI, 0);
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, -40), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  // The first parameter on the cylinder is an arc length, not an angle: 20 * -pi / 3 is about
  // -20.94. The second runs along the axis, which is x here.
  QelChainRef first =
      QelMakeForwardChain({factory->CreatePLine(QelSurParam(radius * angle, 5),
                                                QelSurParam(radius * angle, 105), cylinder)},
                          newest);
  // The plane's directions are x and y from the origin, so its parameters are plain x and y: the
  // line runs from (5, 60) to (105, 60) at z = -40.
  QelChainRef second = QelMakeForwardChain(
      {factory->CreatePLine(QelSurParam(5, 60), QelSurParam(105, 60), plane)}, newest);

  QelGeometricBlendSurface* blend = CreateGeometricBlendSurface(factory.get(), newest, first.Get(),
                                                                second.Get(), QelSkillAdvanced);
  int orientation1 = 0, orientation2 = 0, support2 = 0, status = 0;
  blend->SetDefaultConfiguration(orientation1, orientation2, support2, status);
  // Order 1 on each of the two curves asks for tangency, which the comparison of normals below
  // tests.
  blend->SetContinuity(1, 1);
  blend->SetContinuity(2, 1);
  blend->Run();
  // The iterator has to be started and moved once before GetSurface gives the first surface. That
  // one alone is drawn and checked.
  blend->BeginningSurface();
  blend->NextSurface();
  const QelNurbsSurface& surface = *blend->GetSurface();

  // Dense sampling of the borders against the two lines, and of the normals against the supports'.
  const QelMathVector radial(0, std::sin(-angle), std::cos(angle));
  // The normal is the same all along a generator, so one vector serves every sample. It is about
  // (0, 0.866, 0.5), which puts the generator at y = 20.32, z = 8.
  const QelMathPoint onCylinder = axisOrigin + radial * radius;
  const std::vector<QelMathPoint> line1 = {onCylinder + QelMathVector(5, 0, 0),
                                           onCylinder + QelMathVector(105, 0, 0)};
  const std::vector<QelMathPoint> line2 = {{5, 60, -40}, {105, 60, -40}};
  const QelSurLimits& limits = surface.GetLimits();
  double onLine1 = INFINITY, onLine2 = INFINITY, normal1 = 0, normal2 = 0;
  // All four borders are tried, as nothing is assumed about which parameter runs along the curves.
  // Sides 0 and 1 hold u at its limits and let v run, sides 2 and 3 the reverse.
  for (int side = 0; side < 4; ++side) {
    const bool alongU = side >= 2;
    const double fixed = side == 0   ? limits.GetULow()
                         : side == 1 ? limits.GetUHigh()
                         : side == 2 ? limits.GetVLow()
                                     : limits.GetVHigh();
    double far1 = 0, far2 = 0, worst1 = 0, worst2 = 0;
    QelMathPoint ends[2];
    for (int i = 0; i <= 400; ++i) {
      const double t = double(i) / 400;
      const QelSurParam param =
          alongU ? surface.CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), t), fixed)
                 : surface.CreateParam(fixed, std::lerp(limits.GetVLow(), limits.GetVHigh(), t));
      const QelMathPoint p = surface.EvalPoint(param);
      // The integer division gives index 0 for the first sample and 1 for the last.
      if (i == 0 || i == 400) ends[i / 400] = p;
      far1 = std::max(far1, DistanceToPolyline(p, line1));
      far2 = std::max(far2, DistanceToPolyline(p, line2));
      QelMathVector normal;
      surface.EvalNormal(param, normal);
      // The absolute value accepts a normal of either sense. The cap at 1 guards against rounding,
      // since acos of anything larger is not a number.
      worst1 = std::max(worst1, std::acos(std::min(1.0, std::fabs(normal.Dot(radial)))));
      // The plane's normal is the z direction, so the dot product is just the z component.
      worst2 = std::max(worst2, std::acos(std::min(1.0, std::fabs(normal.GetZ()))));
    }
    // A border runs the whole curve: its ends lie on the curve's ends.
    const auto endsOff = [&](const std::vector<QelMathPoint>& line) {
      // The border may run either way, so both pairings are tried. One that covers only x from 5
      // to 55 lies on the line, yet gives min(max(0, 50), max(100, 50)) = 50.
      return std::min(std::max(ends[0].DistanceTo(line.front()), ends[1].DistanceTo(line.back())),
                      std::max(ends[0].DistanceTo(line.back()), ends[1].DistanceTo(line.front())));
    };
    // The ends are added before the borders are compared, so that a border which covers only part
    // of a line cannot win with a small distance.
    far1 = std::max(far1, endsOff(line1));
    far2 = std::max(far2, endsOff(line2));
    // The border nearest each curve is the one that lies on it.
    if (far1 < onLine1) onLine1 = far1, normal1 = worst1;
    // The angle is taken from the same border as the distance; the other borders are not meant to
    // be tangent to this support.
    if (far2 < onLine2) onLine2 = far2, normal2 = worst2;
  }
  const double normalAngle = std::max(normal1, normal2) * 180 / QelPI;

  // The supports in grey, then the curves, then iso curves of the blend.
  panel.lines.push_back(
      SeenAll({{5, 30, -40}, {105, 30, -40}, {105, 80, -40}, {5, 80, -40}, {5, 30, -40}}));
  const QelSurLimits& around = cylinder->GetLimits();
  for (double x : {5.0, 105.0}) {
    panel.lines.push_back(
        SeenAll(Iso(*cylinder, true, x, around.GetULow(), around.GetUHigh(), 60)));
  }
  panel.lines.push_back(SeenAll(line1));
  panel.lines.push_back(SeenAll(line2));
  // Five lines are in by now: the plane's outline, two arcs of the cylinder and the two curves.
  // The count has to be taken before the blend's iso curves are added.
  panel.inputs = panel.lines.size();
  for (int i = 0; i <= 8; ++i) {
    const double a = double(i) / 8;
    panel.lines.push_back(
        SeenAll(Iso(surface, true, std::lerp(limits.GetVLow(), limits.GetVHigh(), a),
                    limits.GetULow(), limits.GetUHigh(), 60)));
    panel.lines.push_back(
        SeenAll(Iso(surface, false, std::lerp(limits.GetULow(), limits.GetUHigh(), a),
                    limits.GetVLow(), limits.GetVHigh(), 60)));
  }

  panel.asked = "blend two curves on surfaces, G1";
  panel.size =
      std::to_string(blend->GetNumberOfSurfaces()) + " surface, " +
      std::to_string(surface.GetNumberOfControlPointsU() * surface.GetNumberOfControlPointsV()) +
      " poles";
  panel.deviation = std::max(onLine1, onLine2);
  // A failed angle is reported below as a deviation of 2e-3, so this tolerance has to stay under
  // that value for the failure to show.
  panel.tolerance = 1e-3;
  // Tangency is what was asked: normals over their tolerance count as a deviation over its own.
  if (!(normalAngle <= kAngleTolerance)) panel.deviation = std::max(panel.deviation, 2e-3);
  char caption[200];
  std::snprintf(caption, sizeof caption,
                "borders off the curves %.1e and %.1e (tolerance 1e-3), normals off the supports "
                "%.3f deg (%.1f)",
                onLine1, onLine2, normalAngle, kAngleTolerance);
  panel.caption = caption;
  // The blend is removed only after the caption, once its surface and its count have been read for
  // the last time.
  Remove(blend);
  return panel;
}

}  // namespace galvorn::gallery
