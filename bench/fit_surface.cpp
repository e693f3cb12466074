#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "check.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/surface/editing/curve_skinning.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// Fits the surface over its limits within 1e-3, degree 5 at most, and hands the result over.
QelNurbsSurface* FitSurface(QelGeoFactory* factory, const QelSurface* surface, int continuity,
                            bool sameParameters) {
  std::unique_ptr<QelSurFittingToNurbsSur> fitter(QelCreateSurFittingToNurbsSur(
      factory, NewestConfiguration(), surface, surface->GetLimits(), 1e-3, 0, QelSkillAdvanced));
  fitter->SetMaxDegreeU(5);
  fitter->SetMaxDegreeV(5);
  fitter->SetInternalContinuity(continuity);
  if (sameParameters) fitter->ImposeSameParametrization();
  fitter->Run();
  return fitter->GetNurbsSurface();
}

int PoleCount(const QelNurbsSurface& surface) {
  return surface.GetNumberOfControlPointsU() * surface.GetNumberOfControlPointsV();
}

/// Fails unless the fit is of degree 5 at most and C`continuity` inside, both ways.
void RequireShape(benchmark::State& state, const QelNurbsSurface& surface, int continuity) {
  for (const QelKnotVector* knots : {surface.GetKnotVectorU(), surface.GetKnotVectorV()}) {
    Require(state, knots->GetDegree() <= 5, "a degree above 5");
    Require(state, knots->IsContinuousOnDomain(continuity, 1, knots->GetNumberOfArcs()),
            "a continuity below the one asked");
  }
}

/// The half-turn torus of radii 100 and 30 about z, C2 both ways. `deviation` is the largest
/// |distance from the axis circle - 30| over 201 x 201 points of the result.
void FitTorus(benchmark::State& state) {
  const auto factory = OpenFactory();
  const QelTorus* torus = factory->CreateTorus(QelMathAxis(), 100, 0, QelPI, 30, 0, QelPI);
  const int before = factory->GetNumberOfObjects();
  for (auto _ : state) factory->Remove(FitSurface(factory.get(), torus, 2, false));

  QelNurbsSurface* result = FitSurface(factory.get(), torus, 2, false);
  Require(state, !result->IsRational(), "a rational result");
  RequireShape(state, *result, 2);
  double deviation = 0;
  const QelSurLimits& limits = result->GetLimits();
  for (int i = 0; i <= 200; ++i) {
    for (int j = 0; j <= 200; ++j) {
      const QelMathPoint p = result->EvalPoint(QelSurParam(i / 200.0, j / 200.0, limits));
      deviation = std::max(
          deviation, std::abs(std::hypot(std::hypot(p.GetX(), p.GetY()) - 100, p.GetZ()) - 30));
    }
  }
  CheckAtMost(state, "deviation", deviation, 1e-3);
  state.counters["poles"] = PoleCount(*result);
  factory->Remove(result);
  Require(state, factory->GetNumberOfObjects() == before, "objects were left in the factory");
}
BENCHMARK(FitTorus)->Name("fit_torus")->Unit(benchmark::kMillisecond);

/// The offset at distance 3 of `terrain(8)`, C1, on the offset's parameters. `deviation` is the
/// largest distance at equal (u, v) on a 201 x 201 grid of [0, 1]^2.
void FitOffset(benchmark::State& state) {
  const auto factory = OpenFactory();
  const QelOffsetSurface* offset = factory->CreateOffsetSurface(Terrain(*factory, 8), 3);
  const int before = factory->GetNumberOfObjects();
  for (auto _ : state) factory->Remove(FitSurface(factory.get(), offset, 1, true));

  QelNurbsSurface* result = FitSurface(factory.get(), offset, 1, true);
  RequireShape(state, *result, 1);
  double deviation = 0;
  for (int i = 0; i <= 200; ++i) {
    for (int j = 0; j <= 200; ++j) {
      const double u = i / 200.0, v = j / 200.0;
      deviation =
          std::max(deviation, result->EvalPoint(result->CreateParam(u, v))
                                  .DistanceTo(offset->EvalPoint(offset->CreateParam(u, v))));
    }
  }
  CheckAtMost(state, "deviation", deviation, 1e-3);
  state.counters["poles"] = PoleCount(*result);
  factory->Remove(result);
  Require(state, factory->GetNumberOfObjects() == before, "objects were left in the factory");
}
BENCHMARK(FitOffset)->Name("fit_offset")->Unit(benchmark::kMillisecond);

/// n sections, section j the clamped uniform cubic of 12 poles (10i, 20j, 8 sin 0.5i cos 0.4j),
/// skinned into the C2 cubic through them. `deviation` is the largest distance from the points
/// at k / 10 of each inner section to the surface.
void LoftSections(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  std::vector<const QelNurbsCurve*> sections;
  for (int j = 0; j < n; ++j) {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 12; ++i) {
      poles.emplace_back(10.0 * i, 20.0 * j, 8 * std::sin(0.5 * i) * std::cos(0.4 * j));
    }
    sections.push_back(factory->CreateNurbsCurve(UniformCubicKnots(12), false, poles));
  }
  const int before = factory->GetNumberOfObjects();
  const auto loft = [&] {
    QelInterpolCrvToNurbsSur* skinning =
        CreateInterpolCrvToNurbsSur(factory.get(), sections.data(), n, nullptr, QelSkillAdvanced);
    skinning->Run();
    QelNurbsSurface* result = skinning->GetResult();
    Remove(skinning);
    return result;
  };
  for (auto _ : state) factory->Remove(loft());

  QelNurbsSurface* result = loft();
  double deviation = 0;
  std::unique_ptr<QelDistanceMinPtSur> distance;
  for (int j = 1; j + 1 < n; ++j) {
    for (int k = 1; k <= 9; ++k) {
      const QelMathPoint p = sections[j]->EvalPoint(QelCrvParam(k / 10.0));
      if (!distance) {
        distance.reset(QelCreateDistanceMin(factory.get(), nullptr, p, result, QelSkillAdvanced));
      } else {
        distance->SetPoint(p);
      }
      distance->Run();
      deviation = std::max(deviation, distance->GetDistance());
    }
  }
  CheckAtMost(state, "deviation", deviation, 1e-3);
  state.counters["poles"] = PoleCount(*result);
  distance.reset();
  factory->Remove(result);
  Require(state, factory->GetNumberOfObjects() == before, "objects were left in the factory");
}
BENCHMARK(LoftSections)->Name("loft_sections")->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
