/*
 * Times the extrusion of a closed polygon along a straight path and checks that the sides are
 * planes and the top points lie where they should. Each pass builds its own profile and path,
 * creates the extruded objects, asks for their results, and removes results and inputs again. The
 * objects build on one another: a vertical edge takes the two sides that meet in it, and a top
 * point takes its vertical, so sides come first and points last.
 */
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "check.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// The sides, vertical edges and top points of a prism of height 10 on a regular n-gon of radius
/// 1000, by the linear extruder.
void ExtrudeProfile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelMathVector height(0, 0, 10);
  const QelMathPoint middle(150, -70, 20);
  std::vector<QelMathPoint> vertices;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * std::numbers::pi * k / n;
    // The profile lies at z = 20, the height of `middle`, so the top points are expected at z =
    // 30.
    vertices.push_back(middle + QelMathVector(1000 * std::cos(angle), 1000 * std::sin(angle), 0));
  }
  int planes = 0;
  double deviation = 0;
  const int before = factory->GetNumberOfObjects();
  for (auto _ : state) {
    // The profile, the path and the vertices are inputs: made and removed with the timing paused.
    state.PauseTiming();
    std::vector<QelGeometry*> inputs;
    // Records a geometry for removal at the end of the pass and returns it, so that calls can be
    // nested. In a nested call the inner geometry, such as the line under a curve, is recorded
    // first.
    auto keep = [&](auto* geometry) {
      inputs.push_back(geometry);
      return geometry;
    };
    QelEdgeCurve* center =
        keep(factory->CreateSimCurve(keep(factory->CreateLine(middle, middle + height))));
    QelPoint* end = keep(factory->CreatePointOnEdgeCurve(center, center->GetEndLimit(), center));
    QelMacroPoint* top = keep(factory->CreateMacroPoint(std::span<QelPoint* const>(&end, 1)));
    std::vector<QelEdgeCurve*> edges;
    for (int k = 0; k < n; ++k) {
      // The modulo closes the polygon: with n = 100, edge 99 runs from vertex 99 back to vertex 0.
      edges.push_back(keep(
          factory->CreateSimCurve(keep(factory->CreateLine(vertices[k], vertices[(k + 1) % n])))));
    }
    std::vector<QelMacroPoint*> corners;
    for (int k = 0; k < n; ++k) {
      // Corner k joins the end of edge k - 1 to the start of edge k. Adding n first keeps the
      // index from going negative: for k = 0 and n = 100 it is 99.
      QelEdgeCurve* previous = edges[(k + n - 1) % n];
      QelPoint* ends[2] = {
          keep(factory->CreatePointOnEdgeCurve(previous, previous->GetEndLimit(), previous)),
          keep(factory->CreatePointOnEdgeCurve(edges[k], edges[k]->GetStartLimit(), edges[k]))};
      corners.push_back(keep(factory->CreateMacroPoint(ends)));
    }
    state.ResumeTiming();
    {
      // The enclosing block ends the life of the extruder before the inputs it worked on are
      // removed, and keeps its destruction within the timing.
      std::unique_ptr<QelExtruderByLine> extruder(QelCreateExtruder(factory.get(), middle, config));
      std::vector<std::unique_ptr<QelPGMExtruded>> sides, verticals, points;
      for (QelEdgeCurve* edge : edges) {
        sides.emplace_back(extruder->CreateExtruded(edge, nullptr, center, nullptr, {}, {}, {},
                                                    QelPGMExtruder::C1));
      }
      for (int k = 0; k < n; ++k) {
        // The two sides are passed in the order of the corner's two points, the previous edge
        // first. They are raw pointers, so `sides` must go on owning the objects.
        verticals.emplace_back(extruder->CreateExtruded(
            corners[k], nullptr, center, nullptr, {sides[(k + n - 1) % n].get(), sides[k].get()},
            {nullptr, nullptr}, {1, 1}, QelPGMExtruder::C1));
        // Takes the end point `top` as its path where the vertical took the whole line, and refers
        // to the vertical just added.
        points.emplace_back(extruder->CreateExtruded(corners[k], nullptr, top, nullptr,
                                                     {verticals.back().get()}, {nullptr}, {1},
                                                     QelPGMExtruder::C1));
      }
      // Reset in each pass, so the checks after the loop judge the last one.
      planes = 0;
      deviation = 0;
      std::vector<QelGeometry*> results;
      for (int k = 0; k < n; ++k) {
        QelGeometry* side = sides[k]->GetResult();
        planes += QelCast<QelPlane>(side) != nullptr;
        verticals[k]->GetResult();
        auto* point = QelCast<QelMacroPoint>(points[k]->GetResult());
        if (!point) {
          // A value far above the bound, so that a missing point fails the deviation check.
          deviation = 1e30;
          continue;
        }
        // Points are numbered from 1, and each point gathered in the macro point must lie above
        // its own vertex.
        for (int p = 1; p <= point->GetNumberOfPoints(); ++p) {
          deviation = std::max(
              deviation, (point->GetPoint(p)->GetMathPoint() - (vertices[k] + height)).Norm());
        }
        results.push_back(side);
        for (int p = 1; p <= point->GetNumberOfPoints(); ++p) results.push_back(point->GetPoint(p));
        results.push_back(point);
        results.push_back(verticals[k]->GetResult());
      }
      // The objects give up their references first, so that removal takes the components too.
      points.clear(), verticals.clear(), sides.clear();
      for (QelGeometry* result : results) factory->Remove(result, 1);
    }
    state.PauseTiming();
    for (QelGeometry* input : inputs) factory->Remove(input, 1);
    // The timer must be running again here, because the next pass begins by pausing it.
    state.ResumeTiming();
  }
  Require(state, planes == n, "a side is not a plane");
  CheckAtMost(state, "deviation", deviation, 0.001);
  Require(state, factory->GetNumberOfObjects() == before, "objects were left in the factory");
}
BENCHMARK(ExtrudeProfile)
    ->Name("extrude_profile")
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
