// Offsets a bicubic NURBS surface, away from the origin, by 2.5 within 1e-3. The offset lies along
// the normal Su x Sv of the surface for a positive distance. The program finds, for a dense grid of
// the result, the nearest point of the surface, and fails when a distance is off 2.5 by more than
// the tolerance or a point lies on the side against Su x Sv. A missed tolerance is no error of the
// offset: it reports its deviation, taken at equal parameters (it may stand above the distance to
// the true offset), and the caller measures and compares, as here.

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
  const double distance = 2.5, tolerance = 1e-3;

  try {
    // 4 x 5 poles of a gently bent sheet on uneven knots in v.
    QelMathGridOfPoints poles(4, 5);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 5; ++j) {
        const double x = 30.0 * i, y = 20.0 * j + 3.0 * i;
        poles.SetPoint(QelMathPoint(800 + x, -600 + y, 75 + 0.02 * (x - 45) * (y - 40)), i, j);
      }
    }
    const double knotsV[3] = {0, 0.35, 1};
    const int multiplicitiesV[3] = {4, 1, 4};
    const QelKnotVector uKnots = QelKnotVector::CreateOneArc(3, 0, 1);
    const QelKnotVector vKnots(3, 0, 3, knotsV, multiplicitiesV);
    QelNurbsSurface* surface = factory->CreateNurbsSurface(uKnots, vKnots, false, poles);

    // The creator takes no configuration: make it unrun, set the newest level, then run. Keep the
    // surface's knots (1): without them the fit has one arc in each direction, which a surface of
    // several arcs or of changing curvature does not fit within the tolerance.
    const int keepKnots = 1;
    std::unique_ptr<QelFrFOffsetSur> offset(QelCreateFrFOffsetSur(
        factory.get(), surface, distance, tolerance, keepKnots, QelSkillAdvanced));
    offset->SetSoftwareConfiguration(newest);
    offset->Run();
    const QelNurbsSurface* result = offset->GetSurface();  // the caller's, in the factory

    double worst = 0, wrongSide = 0;
    const QelSurLimits& limits = result->GetLimits();
    for (int i = 0; i <= 40; ++i) {
      for (int j = 0; j <= 40; ++j) {
        const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), i / 40.0);
        const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 40.0);
        const QelMathPoint p = result->EvalPoint(QelSurParam(u, v));
        const std::unique_ptr<QelDistanceMinPtSur> foot(
            QelCreateDistanceMin(factory.get(), newest, p, surface));
        QelMathVector su, sv;
        surface->EvalFirstDeriv(foot->GetSurParam(), su, sv);
        const QelMathVector away = p - surface->EvalPoint(foot->GetSurParam());
        worst = std::max(worst, std::fabs(foot->GetDistance() - distance));
        wrongSide = std::max(wrongSide, -away.Dot(su.Cross(sv)));
      }
    }
    std::printf("offset: %d x %d poles; %.2g off the distance (tolerance %g, reported %.2g)\n",
                result->GetNumberOfControlPointsU(), result->GetNumberOfControlPointsV(), worst,
                tolerance, offset->GetMaxDeviation());
    if (!(worst <= tolerance) || wrongSide > 0) return 1;
  } catch (const QelError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
