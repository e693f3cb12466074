#include <algorithm>
#include <cmath>
#include <memory>

#include "check.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// The patch over [-10, 10n]^2 with x and y linear in (u, v) and z = x^2 / 2000 times `bend`: its
/// quadratic Bezier poles in u carry the values a^2, ab, b^2 of x^2.
QelNurbsSurface* Support(const QelGeoFactory& factory, int n, double bend) {
  const double a = -10, b = 10.0 * n;
  const QelKnotVector quadratic = QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1);
  const QelKnotVector linear = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(3, 2);
  const double x[] = {a, (a + b) / 2, b};
  const double square[] = {a * a, a * b, b * b};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = {x[i], j ? b : a, bend * square[i] / 2000};
  }
  return factory.CreateNurbsSurface(quadratic, linear, false, poles);
}

/// `terrain(n)` carried from the plane z = 0 onto z = x^2 / 2000. The deviation is measured at
/// 41 x 41 parameters against S + zN of the original point, N the unit normal of the target.
void DeformSurface(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  QelNurbsSurface* terrain = Terrain(*factory, n);
  QelNurbsSurface* plane = Support(*factory, n, 0);
  QelNurbsSurface* target = Support(*factory, n, 1);
  const int before = factory->GetNumberOfObjects();
  QelNurbsSurface* copy = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (copy) factory->Remove(copy);
    QelCloneManager manager(factory.get());
    manager.Add(terrain);
    manager.Run();
    copy = manager.ReadImage(terrain);
    state.ResumeTiming();
    QelGeometry* geometries[] = {copy};
    std::unique_ptr<QelGlobalDeformation> deformation(
        QelCreateGlobalDeformation(factory.get(), plane, target, 1, geometries, QelSkillBasic));
    Require(state, deformation->GetResult() == 1, "a sample was not deformed");
  }
  double deviation = 0;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const QelSurParam param = terrain->CreateParam(i / 40.0, j / 40.0);
      const QelMathPoint original = terrain->EvalPoint(param);
      const double x = original.GetX();
      const QelMathPoint foot(x, original.GetY(), x * x / 2000);
      const QelMathVector normal = QelMathVector(-x / 1000, 0, 1).Normalized();
      const QelMathPoint expected = foot + normal * original.GetZ();
      deviation = std::max(deviation, copy->EvalPoint(param).DistanceTo(expected));
    }
  }
  CheckAtMost(state, "deviation", deviation, 0.1);
  factory->Remove(copy);
  Require(state, factory->GetNumberOfObjects() == before, "objects were left in the factory");
}
BENCHMARK(DeformSurface)->Name("deform_surface")->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
