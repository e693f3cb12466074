#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/development/ruled_development.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr double kTolerance = 0.01;  // what the lengths may change: the operator takes none
constexpr int kRulings = 30;

/// The frustum seen from outside its quarter, along (1, 1) and a little above, placed left of
/// the development: y - x right, z up.
QelMathPoint Seen(const QelMathPoint& p) {
  return {(p.GetY() - p.GetX()) * std::sqrt(0.5) - 25, p.GetZ() + 0.3 * (p.GetX() + p.GetY()), 0};
}

/// A quarter of the frustum of radii 10 and 20 and height 30, as an exact rational NURBS: the
/// quarter turn along u, the rulings along v.
QelNurbsSurface* QuarterFrustum(const QelGeoFactory& factory) {
  const double corner[3][2] = {{1, 0}, {1, 1}, {0, 1}};
  const double weight[3] = {1, std::sqrt(0.5), 1};
  QelMathGridOfPoints poles(3, 2);
  std::vector<double> weights;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      const double radius = 10 + 10 * j;
      poles.SetPoint(QelMathPoint(radius * corner[i][0], radius * corner[i][1], 30.0 * j), i, j);
      weights.push_back(weight[i]);
    }
  }
  return factory.CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0, 1),
                                    QelKnotVector::CreateOneArc(1, 0, 1), true, poles,
                                    weights.data());
}

QelMathPoint At(const QelSurface& surface, double a, double b) {
  const QelSurLimits& limits = surface.GetLimits();
  return surface.EvalPoint(QelSurParam(std::lerp(limits.GetULow(), limits.GetUHigh(), a),
                                       std::lerp(limits.GetVLow(), limits.GetVHigh(), b)));
}

/// The length of a directrix, as the sum of 400 chords.
double DirectrixLength(const QelSurface& surface, double b) {
  double length = 0;
  for (int i = 0; i < 400; ++i)
    length += At(surface, i / 400.0, b).DistanceTo(At(surface, (i + 1) / 400.0, b));
  return length;
}

/// The rulings and both directrices, drawn through a view.
template <class View>
void Draw(const QelSurface& surface, View view, Panel& panel) {
  for (const double b : {0.0, 1.0}) {
    panel.lines.emplace_back();
    for (int i = 0; i <= 40; ++i) panel.lines.back().push_back(view(At(surface, i / 40.0, b)));
  }
  for (int i = 0; i <= 6; ++i) {
    panel.lines.push_back({view(At(surface, i / 6.0, 0)), view(At(surface, i / 6.0, 1))});
  }
}

}  // namespace

Panel DevelopAFrustum() {
  Panel panel;
  panel.title = "A quarter frustum unrolled onto a plane";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsSurface* frustum = QuarterFrustum(*factory);
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(45, -10, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  Draw(*frustum, Seen, panel);
  panel.inputs = panel.lines.size();

  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<QelDevelopRuledSurface> development(CreateDevelopRuledSurface(
      factory.get(), configuration, frustum, frustum->GetLimits(), plane, QelSkillBasic));
  const QelSurface* result = development->GetResult();
  const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;
  if (!result) {
    panel.deviation = INFINITY;
    return panel;
  }
  Draw(
      *result, [](const QelMathPoint& p) { return QelMathPoint(p.GetX(), p.GetY(), 0); }, panel);

  // Lengths kept: each of 30 rulings, and both directrices. Each ruling also stays straight and
  // in the target plane z = 0: its middle off its chord, and its ends and middle off the plane.
  for (int i = 0; i < kRulings; ++i) {
    const double a = (i + 0.5) / kRulings;
    const double before = At(*frustum, a, 0).DistanceTo(At(*frustum, a, 1));
    const QelMathPoint first = At(*result, a, 0), middle = At(*result, a, 0.5),
                       last = At(*result, a, 1);
    panel.deviation = std::max({panel.deviation, std::abs(first.DistanceTo(last) - before),
                                DistanceToPolyline(middle, {first, last}), std::abs(first.GetZ()),
                                std::abs(middle.GetZ()), std::abs(last.GetZ())});
  }
  for (const double b : {0.0, 1.0}) {
    panel.deviation = std::max(
        panel.deviation, std::abs(DirectrixLength(*result, b) - DirectrixLength(*frustum, b)));
  }
  double angle[2] = {0, 0};
  development->GetMaxNormalAngle(1, angle);
  panel.tolerance = kTolerance;
  panel.asked = "develop a quarter frustum onto a plane";
  panel.size = "ruled, rulings " +
               std::to_string(At(*result, 0.5, 0).DistanceTo(At(*result, 0.5, 1))).substr(0, 6);
  char caption[200];
  std::snprintf(caption, sizeof caption,
                "radii 10 and 20, height 30; lengths, straight and flat rulings off by %.1e (bound "
                "%.0e); normal "
                "angle %.1e; %.2f ms",
                panel.deviation, kTolerance, angle[0], time.count());
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
