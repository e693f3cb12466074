#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr double kGapTolerance = 1e-9;
constexpr double kAngleTolerance = 1e-8;      // radians
constexpr double kCurvatureTolerance = 1e-6;  // relative

/// A bicubic Bezier patch from a formula of its pole indices, i along u.
template <class Pole>
QelNurbsSurface* Patch(const QelGeoFactory& factory, Pole pole) {
  QelMathGridOfPoints poles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) poles.SetPoint(pole(i, j), i, j);
  }
  return factory.CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, poles);
}

/// The normal curvature of a surface at (u, v) along its u direction, the normal turned to `side`.
double CurvatureAlongU(const QelSurface& surface, double u, double v, const QelMathVector& side) {
  QelMathVector du, dv, duu, duv, dvv;
  surface.EvalFirstDeriv(surface.CreateParam(u, v), du, dv);
  surface.EvalSecondDeriv(surface.CreateParam(u, v), duu, duv, dvv);
  QelMathVector normal = du.Cross(dv);
  normal = normal * (1 / normal.Norm());
  if (normal.Dot(side) < 0) normal = -normal;
  return duu.Dot(normal) / du.Dot(du);
}

}  // namespace

Panel AnalyticG2Match() {
  Panel panel;
  panel.title = "A patch border matched in curvature onto another patch's border";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  // P and Q face each other across x = -2 by their borders u = 0.
  const auto poleOfP = [](int i, int j) {
    return QelMathPoint(3 * i + 0.2 * j * j, 2 * j, 0.3 * std::sin(i + 2 * j));
  };
  const auto poleOfQ = [](int i, int j) {
    return QelMathPoint(-4 - 2.5 * i + 0.3 * j, 2 * j + 0.1 * i * i,
                        0.2 * std::cos(2 * i - j) + 0.4 * i);
  };
  const QelNurbsSurface* before = Patch(*factory, poleOfP);
  QelNurbsSurface* p = Patch(*factory, poleOfP);
  const QelNurbsSurface* q = Patch(*factory, poleOfQ);
  const QelPLine* boundary = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), p);
  const QelPLine* target = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), q);

  QelAnalyticMatchSurface* match = QelCreateAnalyticMatchSurface(
      factory.get(), newest, boundary, target, target->GetLimits(), QelSkillAdvanced);
  match->SetContinuity(2);
  match->Run();

  // Dense sampling along the border: the gap to the target, the angle of the normals and the
  // relative difference of the normal curvatures across.
  double gap = 0, angle = 0, curvature = 0;
  for (int k = 0; k <= 400; ++k) {
    const double v = k / 400.0;
    const QelSurParam at(0, v);
    gap = std::max(gap, (p->EvalPoint(at) - q->EvalPoint(at)).Norm());
    QelMathVector pu, pv, qu, qv;
    p->EvalFirstDeriv(at, pu, pv);
    q->EvalFirstDeriv(at, qu, qv);
    const QelMathVector np = pu.Cross(pv), nq = qu.Cross(qv);
    angle = std::max(angle, std::atan2(np.Cross(nq).Norm(), std::fabs(np.Dot(nq))));
    const double kp = CurvatureAlongU(*p, 0, v, nq);
    const double kq = CurvatureAlongU(*q, 0, v, nq);
    curvature = std::max(curvature, std::fabs(kp - kq) / std::max(1e-3, std::fabs(kq)));
  }

  // P before the match and Q in grey, then P after it.
  DrawFrontIsoLines(*before, 4, panel);
  DrawFrontIsoLines(*q, 4, panel);
  panel.inputs = panel.lines.size();
  DrawFrontIsoLines(*p, 8, panel);

  int along = 0, across = 0;
  match->GetResultDegrees(along, across);
  panel.asked = "match a border onto a border, G2";
  panel.size = std::to_string(p->GetNumberOfControlPointsU()) + " x " +
               std::to_string(p->GetNumberOfControlPointsV()) + " poles, degrees " +
               std::to_string(along) + ", " + std::to_string(across);
  panel.deviation = gap;
  panel.tolerance = kGapTolerance;
  // Curvature continuity is what was asked: normals or curvatures over their tolerances count as
  // a deviation over its own.
  if (!(angle <= kAngleTolerance && curvature <= kCurvatureTolerance))
    panel.deviation = std::max(panel.deviation, 2 * kGapTolerance);
  char caption[220];
  std::snprintf(caption, sizeof caption,
                "border off the target %.1e (tolerance %.0e), normals %.1e rad (%.0e), normal "
                "curvatures across %.1e relative (%.0e)",
                gap, kGapTolerance, angle, kAngleTolerance, curvature, kCurvatureTolerance);
  panel.caption = caption;
  Remove(match);
  return panel;
}

}  // namespace galvorn::gallery
