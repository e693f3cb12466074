#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

QelKnotVector CubicBezier() {
  return QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1);
}

// A loop of non-planar cubic Bezier sides around (40, -25, 10), the second given reversed.
struct Loop {
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  QelMathPoint mean;
};

Loop BezierLoop(const QelGeoFactory& factory, int n) {
  const QelMathPoint centre(40, -25, 10);
  std::vector<QelMathPoint> corners;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * QelPI * k / n + 0.1;
    const double radius = 20 + 3 * std::sin(1.7 * k);
    corners.push_back(centre + QelMathVector(radius * std::cos(a), 0.8 * radius * std::sin(a),
                                             2 * std::cos(2.3 * k)));
  }
  Loop loop;
  QelMathVector sum;
  for (int k = 0; k < n; ++k) {
    const QelMathPoint& p = corners[k];
    const QelMathPoint& q = corners[(k + 1) % n];
    const QelMathVector chord = q - p;
    const QelMathVector lift(0, 0, 4 + k);
    std::vector<QelMathPoint> poles = {p, p + chord / 3.0 + lift,
                                       p + chord * (2.0 / 3.0) - lift * 0.5, q};
    if (k == 1) std::swap(poles[0], poles[3]), std::swap(poles[1], poles[2]);
    loop.curves.push_back(factory.CreateNurbsCurve(CubicBezier(), false, poles));
    loop.limits.emplace_back(0.0, 1.0);
    sum += QelMathVector(p);
  }
  loop.mean = QelMathPoint(sum / n);
  return loop;
}

std::vector<QelNurbsSurface*> Surfaces(QelFillSurface& fill) {
  fill.Beginning();
  EXPECT_TRUE(fill.Next());
  QelSurface** array = fill.GetSurface();
  std::vector<QelNurbsSurface*> surfaces;
  for (int i = 0; i < fill.GetNumberOfSurfaces(); ++i) {
    surfaces.push_back(dynamic_cast<QelNurbsSurface*>(array[i]));
  }
  return surfaces;
}

double DistanceToSurface(const QelGeoFactory* factory, const QelMathPoint& point,
                         const QelSurface* surface) {
  std::unique_ptr<QelDistanceMinPtSur> distance(
      QelCreateDistanceMin(factory, nullptr, point, surface));
  return distance->GetDistance();
}

class FillSurfaceTest : public GeometryTest {};

class NSidedFromCurves : public FillSurfaceTest, public testing::WithParamInterface<int> {};

TEST_P(NSidedFromCurves, PassesThroughItsSidesAndItsCentre) {
  const int n = GetParam();
  Loop loop = BezierLoop(*factory, n);
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, n, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  const QelMathPoint centre = loop.mean + QelMathVector(0, 0, 3);
  double imposed[3];
  centre.GetCoord(imposed);
  fill->SetCentralPoint(imposed);
  fill->Run();
  ASSERT_EQ(fill->GetNumberOfSurfaces(), n);
  const std::vector<QelNurbsSurface*> surfaces = Surfaces(*fill);

  for (int k = 0; k < n; ++k) {
    const QelCurve& side = *loop.curves[k];
    double worst = 0.0;
    for (int s = 0; s <= 50; ++s) {
      const QelMathPoint p = side.EvalPoint(QelCrvParam(s / 50.0, loop.limits[k]));
      // Patch k holds the first half of side k, patch k + 1 its second half.
      const double d = std::min(DistanceToSurface(factory, p, surfaces[k]),
                                DistanceToSurface(factory, p, surfaces[(k + 1) % n]));
      worst = std::max(worst, d);
    }
    EXPECT_LT(worst, 1e-9) << "side " << k;
  }
  // Neighbours share their inner curves: the edge u = max of patch k is an edge of patch k + 1.
  for (int k = 0; k < n; ++k) {
    const QelSurLimits& box = surfaces[k]->GetLimits();
    double worst = 0.0;
    for (int s = 0; s <= 20; ++s) {
      const double v = box.GetVLow() + (box.GetVHigh() - box.GetVLow()) * s / 20.0;
      const QelMathPoint p = surfaces[k]->EvalPoint(surfaces[k]->CreateParam(box.GetUHigh(), v));
      worst = std::max(worst, DistanceToSurface(factory, p, surfaces[(k + 1) % n]));
    }
    EXPECT_LT(worst, 1e-9) << "inner curve " << k;
  }
  double* computed = nullptr;
  fill->GetCentralPoint(computed);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(QelMathPoint(computed[0], computed[1], computed[2]), centre);
  delete[] computed;
  for (QelNurbsSurface* surface : surfaces) {
    EXPECT_LT(DistanceToSurface(factory, centre, surface), 1e-12);
  }

  // A second run after a tension change reshapes the same surfaces.
  const QelMathPoint before = surfaces[1]->EvalPoint(surfaces[1]->CreateParam(0.4, 0.3));
  fill->SetTension(2, 0.5);
  fill->Run();
  EXPECT_EQ(Surfaces(*fill), surfaces);
  const QelMathPoint after = surfaces[1]->EvalPoint(surfaces[1]->CreateParam(0.4, 0.3));
  EXPECT_GT((after - before).Norm(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Sides, NSidedFromCurves, testing::Values(3, 5, 6));

}  // namespace
}  // namespace galvorn
