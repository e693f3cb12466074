// Fills a hole of four sides cut in a sphere, far from the origin, in tangency with the sphere. The
// sides are curves on the sphere, as tangency needs. Along each side the program finds the fill's
// nearest point and compares the fill's normal there with the sphere's, known in closed form; it
// fails when a side is farther than the fill's distance tolerance or turns by more than its angle.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "galvorn/platform.h"
#include "galvorn/surface.h"

int main() {
  using namespace galvorn;
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelMathPoint centre(500, 450, -200);
  const double radius = 40;

  try {
    const QelMathAxis axis(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                           QelMathVector(0, 0, 1));
    const QelSphere* sphere = factory->CreateSphere(axis, radius, 0.3, 1.3, 0.1, 0.8);
    // The four sides run round the border of the sphere's patch, in its parameters.
    const QelSurLimits& patch = sphere->GetLimits();
    const double corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const QelCurve* sides[4];
    QelCrvLimits limits[4];  // one a side, borrowed by the fill: they must outlive it
    for (int k = 0; k < 4; ++k) {
      sides[k] =
          factory->CreatePLine(QelSurParam(corners[k][0], corners[k][1], patch),
                               QelSurParam(corners[k + 1][0], corners[k + 1][1], patch), sphere);
      limits[k] = sides[k]->GetLimits();
    }

    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory.get(), 4, sides, limits, QelSkillAdvanced));
    fill->SetSoftwareConfiguration(newest);
    for (int side = 1; side <= 4; ++side) fill->SetContinuity(side, 1);  // sides count from 1
    fill->Run();
    double distanceTolerance = 0, angleTolerance = 0;  // model units; degrees
    fill->GetTolerance(0, distanceTolerance);
    fill->GetTolerance(1, angleTolerance);

    fill->Beginning();
    if (!fill->Next()) return 1;
    QelSurface** surfaces = fill->GetSurface();
    const int count = fill->GetNumberOfSurfaces();

    double worstGap = 0, worstAngle = 0;
    for (const QelCurve* side : sides) {
      const QelCrvLimits& range = side->GetLimits();
      for (int i = 0; i <= 40; ++i) {
        const QelMathPoint p = side->EvalPoint(QelCrvParam(i / 40.0, range));
        double gap = 1e300;
        QelMathVector normal;
        for (int s = 0; s < count; ++s) {
          const std::unique_ptr<QelDistanceMinPtSur> foot(
              QelCreateDistanceMin(factory.get(), newest, p, surfaces[s]));
          if (foot->HasSolution() && foot->GetDistance() < gap) {
            gap = foot->GetDistance();
            surfaces[s]->EvalNormal(foot->GetSurParam(), normal);
          }
        }
        const QelMathVector radial = (p - centre) * (1 / radius);
        const double cosine = std::fabs(normal.Dot(radial)) / normal.Norm();
        worstGap = std::max(worstGap, gap);
        worstAngle = std::max(worstAngle, std::acos(std::min(1.0, cosine)) * 180 / QelPI);
      }
    }
    std::printf(
        "fill: %d surfaces; sides %.2g from it (tolerance %g), normals %.2g degrees off "
        "the sphere's (tolerance %g)\n",
        count, worstGap, distanceTolerance, worstAngle, angleTolerance);
    if (!(worstGap <= distanceTolerance) || !(worstAngle <= angleTolerance)) return 1;
  } catch (const QelError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
