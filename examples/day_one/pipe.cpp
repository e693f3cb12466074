// A pipe of radius 3 along a quarter circle of radius 50, far from the origin, within 1e-3. It
// checks every point of a dense grid of the result against the closed form of the distance to the
// spine, and fails when one is off the radius by more than the tolerance.

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "galvorn/curve.h"
#include "galvorn/platform.h"
#include "galvorn/sweep.h"

int main() {
  using namespace galvorn;
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double radius = 3, bend = 50, tolerance = 1e-3;
  const QelMathPoint centre(1200, -400, 300);

  try {
    const QelMathPlane plane(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
    QelCircle* arc = factory->CreateCircle(bend, plane, 0, QelPI / 2);
    const QelChainRef spine = QelMakeForwardChain({arc}, newest);

    // The sweep creators take no configuration: make it unrun, set the newest level, then run.
    std::unique_ptr<QelCanonicProfileSweep> pipe(CreateCanonicProfileSweep(
        factory.get(), spine.Get(), QelFrFImplicitProfile_Circle, nullptr, 0, QelSkillAdvanced));
    pipe->SetSoftwareConfiguration(newest);
    pipe->SetCenterCurve(spine.Get());
    QelLaw* radiusLaw = factory->CreateConstantLaw(0, 1, radius);  // borrowed by the pipe
    pipe->SetFirstValueLaw(radiusLaw);
    pipe->SetResultTolerance(tolerance);
    pipe->Run();

    // The NURBS surfaces of the result; they stay the pipe's and go with it.
    std::vector<const QelNurbsSurface*> surfaces;
    pipe->BeginningExtrudedSweep();
    while (pipe->NextExtrudedSweep()) {
      QelExtrudedSweepSurface** pieces = pipe->GetExtrudedSurfaces();
      for (int k = 0; k < pipe->GetNumberOfExtrudedSurfaces(); ++k) {
        const auto* sweep = dynamic_cast<const QelSweepSurface*>(pieces[k]->GetSweepSurface());
        if (sweep != nullptr) surfaces.push_back(sweep->GetNurbsSurface());
      }
    }

    // The distance from p to the quarter circle is |(rho - bend, z)| in the plane's frame.
    double worst = 0;
    for (const QelNurbsSurface* surface : surfaces) {
      const QelSurLimits& limits = surface->GetLimits();
      for (int i = 0; i <= 100; ++i) {
        for (int j = 0; j <= 60; ++j) {
          const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), i / 100.0);
          const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 60.0);
          const QelMathVector d = surface->EvalPoint(QelSurParam(u, v)) - centre;
          const double rho = std::hypot(d.GetX(), d.GetY());
          worst = std::max(worst, std::fabs(std::hypot(rho - bend, d.GetZ()) - radius));
        }
      }
    }
    std::printf("pipe: %zu surfaces, farthest point %.2g off the radius (tolerance %g)\n",
                surfaces.size(), worst, tolerance);
    pipe.reset();
    factory->Remove(radiusLaw);
    if (surfaces.empty() || !(worst <= tolerance)) return 1;
  } catch (const QelError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
