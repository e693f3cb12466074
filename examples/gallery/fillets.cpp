/*
 * Builds two rolling ball fillets from section data, one around a quarter of a cylinder and one
 * along the plane tangent to it, and has an operator replace the pair with NURBS surfaces. Rolling
 * turns a function of the spine parameter into a section surface, from which the factory makes
 * each fillet; the fillets and their supports then become the bodies the operator works on. The
 * result is checked along its two borders against contact curves known in closed form. Throughout,
 * the floor is the first side and the cylinder or wall the second, and the measurement relies on
 * that order.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/section_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

using Vector = QelMathVector;

/// A section of a rolling ball fillet: its two contact points and its centre, each with its first
/// and second spine derivatives, and the opening angle.
struct Jet {
  // Indexed by derivative order: 0 is the position, 1 and 2 the derivatives by the same spine
  // parameter that Rolling passes to jetAt.
  Vector p1[3], p2[3], center[3];
  double angle;
};

// Samples the jet at each spine value and sorts it by derivative order into three sets, one record
// per value. The parameters and the three sets must stay in step, since a record is matched to its
// spine value by rank.
QelSectionSurface* Rolling(const QelGeoFactory& factory, const std::vector<double>& spine,
                           const std::function<Jet(double)>& jetAt) {
  QelMathSetOfPointsND parameters(1),
      sets[3] = {QelMathSetOfPointsND(10), QelMathSetOfPointsND(10), QelMathSetOfPointsND(10)};
  for (const double u : spine) {
    parameters.AddPoint(u);
    const Jet jet = jetAt(u);
    for (int order = 0; order < 3; ++order) {
      std::vector<double> record;
      // A record has 10 numbers, the dimension of the sets: three coordinates each for the first
      // contact, the second contact and the centre, then the angle.
      for (const Vector& v : {jet.p1[order], jet.p2[order], jet.center[order]})
        record.insert(record.end(), {v.GetX(), v.GetY(), v.GetZ()});
      // The opening angle is constant along both fillets here, so its derivatives are zero. A
      // fillet with a varying angle would need them in Jet.
      record.push_back(order == 0 ? jet.angle : 0);
      sets[order].AddPoint(record.data());
    }
  }
  return factory.CreateSectionSurface(parameters, sets[0], sets[1], sets[2]);
}

// The derivative of Radial by phi is Tangential, and that of Tangential is minus Radial; the jets
// of the torus are written out from these two rules.
Vector Radial(double phi) { return {std::cos(phi), std::sin(phi), 0}; }
Vector Tangential(double phi) { return {-std::sin(phi), std::cos(phi), 0}; }

/// Seen from above and a little in front.
QelMathPoint Seen(const QelMathPoint& p) {
  return {p.GetX() + 0.3 * p.GetZ(), p.GetY() + 0.5 * p.GetZ(), 0};
}

// Direction 0 holds u and draws along + 1 sections; direction 1 holds v and draws across + 1 lines
// running with the spine. So 4 across and 8 along give 9 + 5 = 14 lines.
void IsoLines(const QelSurface& surface, int across, int along, Panel& panel) {
  const QelSurLimits& limits = surface.GetLimits();
  for (int direction = 0; direction < 2; ++direction) {
    const int count = direction ? across : along;
    for (int i = 0; i <= count; ++i) {
      panel.lines.emplace_back();
      for (int j = 0; j <= 60; ++j) {
        const double a = double(i) / count, b = j / 60.0;
        panel.lines.back().push_back(
            Seen(surface.EvalPoint(QelSurParam(direction ? b : a, direction ? a : b, limits))));
      }
    }
  }
}

}  // namespace

Panel ChainOfFillets() {
  Panel panel;
  panel.title = "A quarter torus fillet around a cylinder, then a straight one, as NURBS";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double r = factory->GetResolution(0);

  // The floor z = 0 and the cylinder of radius 8 about z; the ball of radius 2 rolls around it
  // through a quarter turn from the angle 0.2, then on along the plane that touches the cylinder.
  const Vector kZ(0, 0, 1);
  const double start = 0.2, end = start + QelPIBY2, length = 12;
  QelPlane* floor = factory->CreatePlane(QelMathPlane(QelMathPoint(), QelMathI, QelMathJ));
  QelCylinder* cylinder = factory->CreateCylinder(
      QelMathAxis(QelMathPoint(), QelMathI, QelMathJ, QelMathK), 8, -1, 5, 0, 2);
  const Vector e = Radial(end), t = Tangential(end);
  // The wall passes through the point of the cylinder at the end angle and is spanned by the
  // tangent there and z, so its normal is radial. It touches the cylinder along that vertical
  // line, and the second fillet can carry on from the first without a kink.
  QelPlane* wall = factory->CreatePlane(QelMathPlane(QelMathPoint() + e * 8, t, kZ));
  QelSurParam centre;
  floor->GetParam(QelMathPoint(), centre);
  QelCurve* floorCircle = factory->CreatePCircle(10, centre, start, end, floor);
  // The cylinder's first parameter is an arc length, hence the angles times the radius 8: the line
  // runs from 1.6 to about 14.17 at height 2, where the ball touches the cylinder.
  QelCurve* cylinderLine = factory->CreatePLine(cylinder->CreateParam(8 * start, 2),
                                                cylinder->CreateParam(8 * end, 2), cylinder);
  std::vector<double> spine;
  // The spine parameter is the arc length on the circle of radius 10, from 0 to about 15.71 in 33
  // values.
  for (int i = 0; i <= 32; ++i) spine.push_back(10 * QelPIBY2 * i / 32);
  QelFilletSurface* torus =
      factory->CreateFilletSurface(Rolling(*factory, spine,
                                           [&](double u) {
                                             // As phi grows by 1/10 per unit of u, each derivative
                                             // brings in a factor of 1/10: the contact at radius
                                             // 10 has first derivative et and second -er / 10, and
                                             // the one at radius 8 has 0.8 et and -0.08 er. The
                                             // centre is 2 above the first contact and 2 outside
                                             // the second, as a ball of radius 2 requires.
                                             // Changing the spine's scale means changing all of
                                             // these.
                                             const double phi = start + u / 10;
                                             const Vector er = Radial(phi), et = Tangential(phi);
                                             return Jet{{er * 10, et, -er / 10},
                                                        {er * 8 + kZ * 2, et * 0.8, -er * 0.08},
                                                        {er * 10 + kZ * 2, et, -er / 10},
                                                        QelPIBY2};
                                           }),
                                   1, floor, cylinder, floorCircle, cylinderLine);
  const auto onPlane = [&](QelPlane* plane, const Vector& from, const Vector& to) {
    QelSurParam a, b;
    plane->GetParam(QelMathPoint() + from, a);
    plane->GetParam(QelMathPoint() + to, b);
    return factory->CreatePLine(a, b, plane);
  };
  // The same section as at the end of the torus, now moved along t by the length s. The motion is
  // straight and at unit speed, so the first derivatives are t and the second ones are zero. At s
  // = 0 its points coincide with the last section of the torus, which lets the two faces join in
  // one shell.
  QelFilletSurface* straight =
      factory->CreateFilletSurface(Rolling(*factory, {0, 3, 6, 9, 12},
                                           [&](double s) {
                                             return Jet{{e * 10 + t * s, t, Vector()},
                                                        {e * 8 + kZ * 2 + t * s, t, Vector()},
                                                        {e * 10 + kZ * 2 + t * s, t, Vector()},
                                                        QelPIBY2};
                                           }),
                                   1, floor, wall, onPlane(floor, e * 10, e * 10 + t * length),
                                   onPlane(wall, e * 8 + kZ * 2, e * 8 + kZ * 2 + t * length));

  QelBody* fillets = QelCreateShellBody(factory.get(), {torus, straight},
                                        {torus->GetLimits(), straight->GetLimits()}, 1e-6);
  QelBody* floorBody = QelCreateFaceBody(factory.get(), floor, QelSurLimits());
  QelBody* walls = QelCreateShellBody(factory.get(), {cylinder, wall},
                                      {cylinder->GetLimits(), QelSurLimits()}, 1e-6);
  const std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory.get(), newest, floorBody, walls, fillets));
  // Leaving here when the result is null is what allows the code below to dereference
  // GetResultSurfaces() without asking again. Nothing has been drawn yet at this point.
  if (op->Run() != 0 || !op->GetResultSurfaces()) {
    panel.asked = "replace a chain of fillet faces";
    panel.size = "refused";
    panel.deviation = 1;
    panel.caption = "the operator answered error " + std::to_string(op->GetError());
    return panel;
  }

  // The exact contact curves: the circle of radius 10 and the line on the floor, the circle of
  // radius 8 at height 2 and the line on the wall.
  const auto contact = [&](const QelMathPoint& p, int side) {
    const double z = side == 0 ? 0 : 2, radius = side == 0 ? 10 : 8;
    const double phi = std::atan2(p.GetY(), p.GetX());
    // The slack keeps points on the first section in the arc's branch. Without it, rounding phi
    // just below 0.2 would send a floor point to the line's branch, where it would be measured
    // from the line's start, a quarter turn away, and give about 14.1 instead of nearly 0.
    if (phi >= start - 1e-9 && phi <= end + 1e-9)
      return std::hypot(std::hypot(p.GetX(), p.GetY()) - radius, p.GetZ() - z);
    const Vector offset = p - (QelMathPoint() + e * radius + kZ * z);
    // Clamping to the segment makes overshoot count: a point 0.01 beyond the end of the line is
    // 0.01 off, not 0.
    const double along = std::clamp(offset.Dot(t), 0.0, length);
    return (offset - t * along).Norm();
  };
  int poles = 0;
  for (const QelSurface* surface : *op->GetResultSurfaces()) {
    // The side is also the second surface parameter, 0 for the border on the floor and 1 for the
    // border on the wall, so both borders are sampled at 401 points from end to end.
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i <= 400; ++i)
        panel.deviation = std::max(
            panel.deviation,
            contact(surface->EvalPoint(QelSurParam(i / 400.0, side, surface->GetLimits())), side));
    if (const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(surface))
      poles += nurbs->GetNumberOfControlPointsU() * nurbs->GetNumberOfControlPointsV();
  }
  // The supports and the fillet faces in grey, the results' iso lines over them.
  panel.lines.emplace_back();
  // The foot of the cylinder over the quarter turn, drawn as one line.
  for (int i = 0; i <= 60; ++i)
    panel.lines.back().push_back(Seen(QelMathPoint() + Radial(start + QelPIBY2 * i / 60) * 8));
  IsoLines(*torus, 4, 8, panel);
  IsoLines(*straight, 4, 4, panel);
  // The count is taken before the results are drawn, so it separates the input lines from theirs.
  panel.inputs = panel.lines.size();
  for (const QelSurface* surface : *op->GetResultSurfaces()) IsoLines(*surface, 6, 12, panel);

  panel.asked = "replace a chain of fillet faces";
  char size[64];
  std::snprintf(size, sizeof size, "2 faces, %d surfaces, %d poles",
                op->GetResultSurfaces()->Size(), poles);
  panel.size = size;
  panel.tolerance = 50 * r;  // the engine's tolerance
  QelMathPoint a, b;
  // The starting value -1 cannot be mistaken for a distance in the caption. The positions a and b
  // are required by the calls but not used.
  double deviation1 = -1, deviation2 = -1;
  op->GetDeviation1()->GetPosition(a, b, deviation1);
  op->GetDeviation2()->GetPosition(a, b, deviation2);
  char caption[200];
  std::snprintf(caption, sizeof caption,
                "borders to the exact contact curves %.1e (engine tolerance %.0e, r %.0e); "
                "deviations recorded %.1e and %.1e",
                panel.deviation, 50 * r, r, deviation1, deviation2);
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
