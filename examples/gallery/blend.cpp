/*
 * Builds a gallery panel from two curve operations and judges both by the geometry they leave, not
 * by figures the operators report. Curves are interpolated through a few planar points, then one
 * blend bridges two of them and one match pulls the end of a third onto the second. Positions,
 * tangents and curvature vectors are evaluated at the joints once each operator has run, and the
 * worse joint becomes the panel's deviation.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "galvorn/curve/editing/blend.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

// One bound serves lengths, sines of angles and scaled curvature differences alike.
constexpr double kTolerance = 1e-6;

QelNurbsCurve* Through(const QelGeoFactory& factory, std::initializer_list<QelMathPoint> points) {
  QelMathSetOfPointsND set(3);
  for (const QelMathPoint& point : points) set.AddPoint(point.Data());
  return factory.CreateInterpolatingCurve(set);
}

// Samples 201 points at even parameter steps, ends included. They are copies, so a polyline keeps
// its shape when the curve is changed later.
std::vector<QelMathPoint> Drawn(const QelCurve& curve) {
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= 200; ++i)
    points.push_back(curve.EvalPoint(QelCrvParam(i / 200.0, curve.GetLimits())));
  return points;
}

/// The point, unit tangent and curvature vector of a curve, from its derivatives.
struct Local {
  QelMathPoint point;
  QelMathVector tangent, curvature;
};
// Removing the tangential part of the second derivative and dividing by the squared speed makes
// the curvature independent of the parametrisation. A circle of radius 20 run at speed 20 has a
// second derivative of length 20, giving 20 / 400 = 0.05, or 1 / 20. The first derivative must not
// vanish at the parameter.
Local At(const QelCurve& curve, const QelCrvParam& param) {
  const QelMathVector first = curve.EvalFirstDeriv(param), second = curve.EvalSecondDeriv(param);
  const double speed = first.Norm();
  const QelMathVector tangent = first * (1 / speed);
  return {curve.EvalPoint(param), tangent,
          (second - second.Dot(tangent) * tangent) * (1 / (speed * speed))};
}

/// How far two curves are from meeting with curvature continuity there: the gap, the sine of the
/// angle between the tangents, and the difference of curvature vectors times a length of 10.
double G2Gap(const Local& a, const Local& b) {
  // With the factor of 10, a curvature difference of 1e-7 weighs as much as a gap of 1e-6.
  return std::max({(a.point - b.point).Norm(), a.tangent.Cross(b.tangent).Norm(),
                   10 * (a.curvature - b.curvature).Norm()});
}

}  // namespace

Panel BlendAndMatch() {
  Panel panel;
  panel.title = "A curvature-continuous blend; an end matched onto a curve";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  const QelNurbsCurve* left = Through(*factory, {{0, 0, 0}, {8, 4, 0}, {16, 3, 0}, {22, 6, 0}});
  const QelNurbsCurve* right = Through(*factory, {{34, 2, 0}, {40, 8, 0}, {48, 6, 0}, {56, 9, 0}});
  panel.lines.push_back(Drawn(*left));
  panel.lines.push_back(Drawn(*right));

  // The blend leaves the end of the left curve and reaches the start of the right one.
  const std::unique_ptr<QelBlendCurve> blend(QelCreateBlendCurve(
      factory.get(), left, left->GetEndLimit(), right, right->GetStartLimit(), QelSkillAdvanced));
  // The blend was created unrun, so the configuration and the continuity at both ends must be set
  // before Run.
  blend->SetSoftwareConfiguration(newest);
  blend->SetContinuity(1, 2);
  blend->SetContinuity(2, 2);
  blend->Run();
  blend->Beginning();
  blend->Next();
  const QelNurbsCurve* joined = blend->GetCurve();
  panel.lines.push_back(Drawn(*joined));
  const Local leftEnd = At(*left, left->GetEndLimit()),
              rightStart = At(*right, right->GetStartLimit());
  const Local blendStart = At(*joined, joined->GetStartLimit()),
              blendEnd = At(*joined, joined->GetEndLimit());
  const double blendGap = std::max(G2Gap(leftEnd, blendStart), G2Gap(rightStart, blendEnd));

  // A third curve has its end moved onto the middle of the right curve, tangent to it there.
  QelNurbsCurve* moved = Through(*factory, {{30, -10, 0}, {38, -8, 0}, {42, -4, 0}, {47, -3, 0}});
  // The match alters this curve in place, so its old shape has to be sampled before Run; the new
  // shape is sampled again afterwards.
  panel.lines.push_back(Drawn(*moved));
  // Halfway in parameter, which need not be halfway in length.
  const QelCrvParam target(0.5, right->GetLimits());
  const QelPointOnCurve* movedEnd = factory->CreatePointOnCurve(moved, moved->GetEndLimit());
  const std::unique_ptr<QelMatchCurve> match(
      QelCreateMatchCurve(factory.get(), newest, movedEnd, moved, right, target, QelSkillAdvanced));
  match->SetMatchOrder(2);
  match->Run();
  panel.lines.push_back(Drawn(*moved));
  const Local onRight = At(*right, target), movedTo = At(*moved, moved->GetEndLimit());
  // Curvature is left out here because the match is held to position and tangent alone.
  const double matchGap = std::max((onRight.point - movedTo.point).Norm(),
                                   onRight.tangent.Cross(movedTo.tangent).Norm());
  panel.dots = {leftEnd.point, rightStart.point, onRight.point};

  panel.asked = "G2 blend, and a tangent end match";
  panel.size = "blend of " + std::to_string(joined->GetNumberOfControlPoints()) + " poles";
  panel.deviation = std::max(blendGap, matchGap);
  panel.tolerance = kTolerance;
  char caption[160];
  std::snprintf(caption, sizeof caption,
                "blend: gap, tangent and curvature %.1e; match: gap and tangent %.1e", blendGap,
                matchGap);
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
