#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/deformation/global_deformation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr double kSide = 100;
constexpr double kTolerance = 1e-3;
constexpr int kPatchArcs = 8;

/// A bicubic surface over [0, 1] x [0, 1] with `arcs` arcs each way. Each pole is placed by its
/// Greville abscissae (u, v), so that poles on an affine map give that map exactly.
template <class PoleAt>
QelNurbsSurface* Bicubic(const QelGeoFactory& factory, int arcs, PoleAt poleAt) {
  std::vector<double> bounds;
  for (int k = 0; k <= arcs; ++k) bounds.push_back(double(k) / arcs);
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, bounds, 1);
  const int count = knots.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(count, count);
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j)  // ranks count from 1
      poles(i, j) = poleAt(knots.ParameterAssociatedToVertexRank(i + 1),
                           knots.ParameterAssociatedToVertexRank(j + 1));
  return factory.CreateNurbsSurface(knots, knots, false, poles);
}

}  // namespace

Panel DeformOntoABump() {
  Panel panel;
  panel.title = "A patch carried from a plane onto a bump";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());

  // The reference is the square [0, 100]^2 of the plane z = 0 and the target a bump over it. Their
  // poles stand above one another, so that the target is the graph of a height over (x, y).
  const QelNurbsSurface* plane = Bicubic(
      *factory, 1, [](double u, double v) { return QelMathPoint(kSide * u, kSide * v, 0); });
  const QelNurbsSurface* bump = Bicubic(*factory, 1, [](double u, double v) {
    const int i = int(std::lround(3 * u)), j = int(std::lround(3 * v));
    const double heights[4] = {0, 30, 10, -5};
    return QelMathPoint(kSide * u, kSide * v,
                        heights[i] + 0.6 * heights[3 - j] + (i == 1 && j == 2 ? 25 : 0));
  });
  // A square patch turned by 30 degrees, lying on the plane. The deformation keeps its knots, so
  // it has enough of them to follow the bump.
  QelNurbsSurface* patch = Bicubic(*factory, kPatchArcs, [](double u, double v) {
    const double c = std::cos(0.5236), s = std::sin(0.5236);
    const double a = 60 * u - 30, b = 60 * v - 30;
    return QelMathPoint(50 + c * a - s * b, 50 + s * a + c * b, 0);
  });
  panel.lines.push_back({SeenFromFront({0, 0, 0}), SeenFromFront({kSide, 0, 0}),
                         SeenFromFront({kSide, kSide, 0}), SeenFromFront({0, kSide, 0}),
                         SeenFromFront({0, 0, 0})});
  DrawFrontIsoLines(*bump, 6, panel);
  DrawFrontIsoLines(*patch, 4, panel);
  panel.inputs = panel.lines.size();

  QelNurbsSurface* deformed[] = {patch};
  const std::unique_ptr<QelGlobalDeformation> deformation(
      QelCreateGlobalDeformation(factory.get(), plane, bump, 1, deformed, QelSkillBasic));
  DrawFrontIsoLines(*patch, kPatchArcs, panel);

  // Each point of the deformed patch should lie on the bump: its height against the bump's
  // height at the same x and y.
  const QelSurLimits& limits = patch->GetLimits();
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const QelMathPoint p = patch->EvalPoint(
          patch->CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 40.0),
                             std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 40.0)));
      const QelMathPoint above =
          bump->EvalPoint(bump->CreateParam(p.GetX() / kSide, p.GetY() / kSide));
      panel.deviation = std::max(panel.deviation, std::abs(p.GetZ() - above.GetZ()));
    }
  }
  panel.tolerance = kTolerance;
  panel.asked = "deform a patch from a plane onto a bump";
  panel.size = std::to_string(patch->GetNumberOfControlPointsU()) + " x " +
               std::to_string(patch->GetNumberOfControlPointsV()) + " poles";
  char caption[160];
  std::snprintf(caption, sizeof caption, "%s; farthest point from the bump %.1e",
                deformation->GetResult() ? "every geometry deformed" : "not all deformed",
                panel.deviation);
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
