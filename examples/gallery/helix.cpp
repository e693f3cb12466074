#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {

Panel HelixToNurbs() {
  Panel panel;
  panel.title = "Three turns of a helix, converted to NURBS";
  constexpr double kRadius = 10, kPitch = 8, kTurns = 3, kTolerance = 1e-3;

  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  // On a cylinder u runs along the circle, as an arc length, and v along the axis: a straight
  // line in (u, v) is a helix.
  const QelCylinder* cylinder =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(), QelMathI, QelMathJ, QelMathK), kRadius,
                              -1, kTurns * kPitch + 1, 0, kTurns * Qel2PI);
  const double length = kTurns * Qel2PI * kRadius;
  const QelPLine* helix =
      factory->CreatePLine(QelSurParam(0, 0), QelSurParam(length, kTurns * kPitch), cylinder);

  const std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
      factory.get(), newest, helix, helix->GetLimits(), kTolerance, 1, QelSkillAdvanced));
  fitting->Set3DOutput();
  fitting->Run();
  const QelNurbsCurve* nurbs = fitting->GetNurbsCurve();

  // The deviation: how far a dense polyline of the result passes from points of the helix.
  std::vector<QelMathPoint> result;
  for (int i = 0; i <= 6000; ++i)
    result.push_back(nurbs->EvalPoint(QelCrvParam(i / 6000.0, nurbs->GetLimits())));
  std::vector<QelMathPoint> input;
  for (int i = 0; i <= 600; ++i) {
    const QelMathPoint point = helix->EvalPoint(QelCrvParam(i / 600.0, helix->GetLimits()));
    input.push_back(point);
    panel.deviation = std::max(panel.deviation, DistanceToPolyline(point, result));
  }
  panel.tolerance = kTolerance;

  // Seen from the side and above: x right, z up, y going back and up.
  const auto side = [](const QelMathPoint& p) {
    return QelMathPoint(p.GetX(), p.GetZ() + 0.4 * p.GetY(), 0);
  };
  panel.lines.emplace_back();
  for (const QelMathPoint& point : input) panel.lines.back().push_back(side(point));
  panel.lines.emplace_back();
  for (int i = 0; i < int(result.size()); i += 10) panel.lines.back().push_back(side(result[i]));
  for (int k = 1; k <= nurbs->GetNumberOfControlPoints(); ++k)  // ranks count from 1
    panel.dots.push_back(side(nurbs->GetOneControlPoint(k)));

  panel.asked = "helix, 3 turns, to NURBS within 1e-3";
  panel.size = std::to_string(nurbs->GetNumberOfControlPoints()) + " poles, " +
               std::to_string(nurbs->GetNumberOfArcs()) + " arcs";
  char caption[160];
  std::snprintf(caption, sizeof caption, "radius 10, pitch 8; %d arcs of degree %d, %s",
                nurbs->GetNumberOfArcs(), nurbs->GetKnotVector()->GetDegree(),
                fitting->IsExact() ? "exact" : "approximated");
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
