// A half circle swept between two rails, away from the origin: rail 1 straight, rail 2 climbing
// as it goes. The result must run along both rails, its borders on them within the resolution,
// and start with the profile. The program measures both against the closed forms of the rails and
// of the half circle, and fails when either is off.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "galvorn/curve.h"
#include "galvorn/platform.h"
#include "galvorn/sweep.h"

namespace {

using galvorn::QelMathPoint;
using galvorn::QelMathVector;

/// The distance from p to the segment [a, b].
double DistanceToSegment(const QelMathPoint& p, const QelMathPoint& a, const QelMathPoint& b) {
  const QelMathVector ab = b - a;
  const double t = std::clamp((p - a).Dot(ab) / ab.Dot(ab), 0.0, 1.0);
  return p.DistanceTo(a + ab * t);
}

}  // namespace

int main() {
  using namespace galvorn;
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double resolution = factory->GetResolution(0);
  const QelMathPoint origin(-300, 700, 150);
  const QelMathPoint start1 = origin, end1 = origin + QelMathVector(100, 0, 0);
  const QelMathPoint start2 = origin + QelMathVector(0, 20, 0);
  const QelMathPoint end2 = origin + QelMathVector(100, 20, 15);
  const QelMathPoint middle = origin + QelMathVector(0, 10, 0);  // the half circle's centre

  try {
    const QelChainRef rail1 = QelMakeForwardChain({factory->CreateLine(start1, end1)}, newest);
    const QelChainRef rail2 = QelMakeForwardChain({factory->CreateLine(start2, end2)}, newest);
    // The half circle from rail 1's start over the top to rail 2's start, in the plane x = -300,
    // normal to rail 1.
    const QelMathPlane plane(middle, QelMathVector(0, -1, 0), QelMathVector(0, 0, 1));
    const QelChainRef profile =
        QelMakeForwardChain({factory->CreateCircle(10, plane, 0, QelPI)}, newest);

    QelFrFCompositeCurve* rails[2] = {rail1.Get(), rail2.Get()};
    // Positioning mode 1 carries the profile whole. The creators take no configuration: make it
    // unrun, set the newest level, then run.
    std::unique_ptr<QelBiRailSweep> sweep(
        CreateBiRailSweep(factory.get(), rails, profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(newest);
    sweep->Run();

    // The sweep surfaces run along the rails in u and along the sections in v: their borders at
    // the ends of v lie on the rails, the border at the start of u in the first domain is the
    // profile.
    double offRails = 0, offProfile = 0, reach = 0;
    int surfaces = 0, domain = 0;
    sweep->BeginningExtrudedSweep();
    for (; sweep->NextExtrudedSweep(); ++domain) {
      QelExtrudedSweepSurface** pieces = sweep->GetExtrudedSurfaces();
      for (int k = 0; k < sweep->GetNumberOfExtrudedSurfaces(); ++k, ++surfaces) {
        const QelSurface* surface = pieces[k]->GetSweepSurface();
        const QelSurLimits& limits = surface->GetLimits();
        for (int i = 0; i <= 200; ++i) {
          const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), i / 200.0);
          const QelMathPoint low = surface->EvalPoint(QelSurParam(u, limits.GetVLow()));
          const QelMathPoint high = surface->EvalPoint(QelSurParam(u, limits.GetVHigh()));
          offRails = std::max(
              {offRails,
               std::min(DistanceToSegment(low, start1, end1), DistanceToSegment(low, start2, end2)),
               std::min(DistanceToSegment(high, start1, end1),
                        DistanceToSegment(high, start2, end2))});
          reach = std::max(reach, low.GetX() - origin.GetX());
          if (domain > 0) continue;  // only the first domain starts with the profile
          const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), i / 200.0);
          const QelMathPoint first = surface->EvalPoint(QelSurParam(limits.GetULow(), v));
          const QelMathVector radial = first - middle;
          offProfile = std::max({offProfile, std::fabs(radial.Norm() - 10),
                                 std::fabs(radial.GetX()), std::max(0.0, -radial.GetZ())});
        }
      }
    }
    std::printf(
        "bi-rail sweep: %d surfaces reaching x = %.6g; borders %.2g off the rails, first "
        "section %.2g off the profile (resolution %g)\n",
        surfaces, reach, offRails, offProfile, resolution);
    if (surfaces == 0 || !(offRails <= resolution) || !(offProfile <= resolution) ||
        !(std::fabs(reach - 100) <= resolution)) {
      return 1;
    }
  } catch (const QelError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
