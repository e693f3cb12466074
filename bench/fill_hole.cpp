/*
 * Fills a hole in a terrain surface and measures how well the fill meets the terrain along the
 * rim. HoleSides draws the rim as a ring of p-lines on the terrain, FillHoleOfSides runs the timed
 * fill over them, and MeasureHoleFill compares the last fill with the terrain once the timing is
 * over. FillHoleOfSides takes the number of sides as an argument, so benchmarks with different
 * side counts can share it.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "hole.h"
#include "inputs.h"

namespace galvorn::bench {

std::vector<const QelPLine*> HoleSides(const QelGeoFactory& factory, const QelSurface* terrain,
                                       int n) {
  auto corner = [&](int k) {
    // The modulo gives corner n exactly the values of corner 0, so the ring closes without a
    // rounding gap. The corners stay within 0.2 to 0.8 in both parameters; for n = 4 they are
    // (0.8, 0.5), (0.5, 0.8), (0.2, 0.5) and (0.5, 0.2).
    const double a = 2 * QelPI * (k % n) / n;
    return terrain->CreateParam(0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a));
  };
  std::vector<const QelPLine*> sides;
  for (int k = 0; k < n; ++k)
    sides.push_back(factory.CreatePLine(corner(k), corner(k + 1), terrain));
  return sides;
}

void MeasureHoleFill(benchmark::State& state, const QelGeoFactory* factory,
                     const QelSurface& terrain, const std::vector<const QelPLine*>& sides,
                     const std::vector<const QelSurface*>& fill) {
  double deviation = 0;
  double angle = 0;
  for (const QelPLine* side : sides) {
    const QelCrvLimits limits = side->GetLimits();
    for (int s = 0; s <= 50; ++s) {
      const QelCrvParam t(s / 50.0, limits);
      const QelMathPoint point = side->EvalPoint(t);
      // Larger than real distances, so the first surface replaces it and sets the normal as well.
      double nearest = 1e300;
      QelMathVector fillNormal;
      for (const QelSurface* surface : fill) {
        const std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory, nullptr, point, surface));
        // The normal is taken from the nearest patch at its nearest point; on a tie the earlier
        // patch stays.
        if (distance->GetDistance() < nearest) {
          nearest = distance->GetDistance();
          surface->EvalNormal(distance->GetSurParam(), fillNormal);
        }
      }
      QelMathVector terrainNormal;
      // The side knows its own parameters on the terrain, so no projection is needed here.
      terrain.EvalNormal(side->EvalSurParam(t), terrainNormal);
      double between = terrainNormal.GetAngleTo(fillNormal);
      // The two surfaces may be oriented oppositely, so only the angle between the normal lines
      // counts: 179.8 degrees becomes 0.2.
      if (between > QelPI / 2) between = QelPI - between;
      deviation = std::max(deviation, nearest);
      angle = std::max(angle, between * 180 / QelPI);
    }
  }
  CheckAtMost(state, "deviation", deviation, 1e-3);
  CheckAtMost(state, "angle_deg", angle, 0.5);
}

/// An n-sided hole in `terrain(8)` filled with tangency to it: one patch for four sides, else n
/// patches around a centre.
void FillHoleOfSides(benchmark::State& state, int n) {
  const auto factory = OpenFactory();
  const QelNurbsSurface* terrain = Terrain(*factory, 8);
  const std::vector<const QelPLine*> lines = HoleSides(*factory, terrain, n);
  // An array of p-line pointers cannot be passed as an array of curve pointers, so the pointers
  // are converted one by one.
  std::vector<const QelCurve*> curves(lines.begin(), lines.end());
  std::vector<QelCrvLimits> limits;
  for (const QelPLine* line : lines) limits.push_back(line->GetLimits());
  const int before = factory->GetNumberOfObjects();
  std::vector<const QelSurface*> result;
  for (auto _ : state) {
    // Removes the patches of the previous pass, within the timing.
    for (const QelSurface* surface : result) factory->Remove(surface);
    result.clear();
    const std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory.get(), n, curves.data(), limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(NewestConfiguration());
    // Sides are numbered from 1, and the continuity is set before Run.
    for (int k = 1; k <= n; ++k) fill->SetContinuity(k, 1);
    fill->Run();
    // Beginning and Next move to the first result, and only then are its surfaces read.
    fill->Beginning();
    Require(state, fill->Next() != 0, "no result");
    QelSurface** surfaces = fill->GetSurface();
    // Copies the pointers out while `fill` is still alive, as it ends with the pass.
    result.assign(surfaces, surfaces + fill->GetNumberOfSurfaces());
  }
  Require(state, static_cast<int>(result.size()) == (n == 4 ? 1 : n), "a wrong surface count");
  MeasureHoleFill(state, factory.get(), *terrain, lines, result);
  int poles = 0;
  for (const QelSurface* surface : result) {
    // Poles are counted per patch as rows times columns, and the sum is shown without a limit.
    const QelFrFNurbsBipar bipar(nullptr, dynamic_cast<const QelNurbsSurface*>(surface), nullptr);
    poles += bipar.GetNumberOfCPsU() * bipar.GetNumberOfCPsV();
    factory->Remove(surface);
  }
  state.counters["poles"] = poles;
  Require(state, factory->GetNumberOfObjects() == before, "objects were left in the factory");
}

namespace {

void FillHole(benchmark::State& state) { FillHoleOfSides(state, static_cast<int>(state.range(0))); }
BENCHMARK(FillHole)->Name("fill_hole")->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
