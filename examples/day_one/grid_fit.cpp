// A surface through a grid of 6 x 9 points of z = 4 sin(x / 20) + y^2 / 400, on uneven rows and
// columns, away from the origin. Each row is interpolated on one knot vector shared by all rows,
// so that the row curves are compatible, then the rows are skinned into one surface. The program
// finds the surface's nearest point to every grid point and fails when one is farther than 1e-6.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "galvorn/curve.h"
#include "galvorn/platform.h"
#include "galvorn/surface.h"

int main() {
  using namespace galvorn;
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const std::vector<double> xs = {0, 7, 19, 26, 41, 52, 60, 78, 90}, ys = {0, 5, 18, 22, 37, 50};
  const QelMathPoint origin(-1500, 900, 60);
  const auto gridPoint = [&](double x, double y) {
    return origin + QelMathVector(x, y, 4 * std::sin(x / 20) + y * y / 400);
  };

  try {
    // One knot a point, at the columns' x scaled to [0, 1]: the same cubic basis for every row.
    std::vector<double> knots;
    for (double x : xs) knots.push_back(x / xs.back());
    const QelKnotVector shared = QelKnotVector::CreateClamped(3, knots, 1);

    std::vector<const QelNurbsCurve*> rows;
    for (double y : ys) {
      QelMathSetOfPointsND points(3);  // borrowed by the interpolation while it runs
      for (double x : xs) points.AddPoint(gridPoint(x, y).Data());
      std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
          QelCreateInterpolPtToNurbsCrv(factory.get(), newest, &points, 0, 1, 2, QelSkillAdvanced));
      interpolation->SetKnotVector(shared);
      interpolation->Run();
      rows.push_back(interpolation->GetNurbsCurve());  // stays in the factory
    }

    // A null knot vector across the rows: the C2 cubic through them on chord lengths.
    std::unique_ptr<QelInterpolCrvToNurbsSur> skinning(
        CreateInterpolCrvToNurbsSur(factory.get(), rows.data(), int(rows.size()), nullptr));
    const QelNurbsSurface* surface = skinning->GetResult();

    double worst = 0;
    for (double y : ys) {
      for (double x : xs) {
        const std::unique_ptr<QelDistanceMinPtSur> foot(
            QelCreateDistanceMin(factory.get(), newest, gridPoint(x, y), surface));
        worst = std::max(worst, foot->HasSolution() ? foot->GetDistance() : 1e300);
      }
    }
    std::printf("grid fit: %d x %d poles; the farthest grid point is %.2g from the surface\n",
                surface->GetNumberOfControlPointsU(), surface->GetNumberOfControlPointsV(), worst);
    if (!(worst <= 1e-6)) return 1;
  } catch (const QelError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
