#include "galvorn/surface/editing/degree_modification.h"

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class SurfaceDegreeTest : public GeometryTest {
 protected:
  // A bicubic with inner knot 0.25 both ways.
  QelNurbsSurface* Bicubic() {
    const double knots[] = {0, 0.25, 1};
    const int multiplicities[] = {4, 1, 4};
    const QelKnotVector cubic(3, 0, 3, knots, multiplicities);
    QelMathGridOfPoints poles(5, 5);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        poles.SetPoint(QelMathPoint(300 + 20 * i + j, -40 + 15 * j, std::cos(1.3 * i + 0.7 * j)), i,
                       j);
      }
    }
    return factory->CreateNurbsSurface(cubic, cubic, false, poles);
  }

  // x = 100 u, y = 50 v, z = 10 (u - 0.4)^4 + v^2: one Bezier patch of degrees 4 and 2.
  QelNurbsSurface* Quartic() {
    const double range[] = {0, 1};
    const int quartic[] = {5, 5};
    const int quadratic[] = {3, 3};
    const QelKnotVector u(4, 0, 2, range, quartic);
    const QelKnotVector v(2, 0, 2, range, quadratic);
    // Bernstein coefficients of (u - 0.4)^4: b_k = sum over j <= k of C(k, j) / C(4, j) a_j.
    const double a[] = {std::pow(0.4, 4), -4 * std::pow(0.4, 3), 6 * 0.16, -4 * 0.4, 1};
    const double binomial[5][5] = {{1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}};
    const double zv[] = {0, 0, 1};
    QelMathGridOfPoints poles(5, 3);
    for (int k = 0; k < 5; ++k) {
      double b = 0;
      for (int j = 0; j <= k; ++j) b += binomial[k][j] / binomial[4][j] * a[j];
      for (int j = 0; j < 3; ++j)
        poles.SetPoint(QelMathPoint(25.0 * k, 25.0 * j, 10 * b + zv[j]), k, j);
    }
    return factory->CreateNurbsSurface(u, v, false, poles);
  }

  // The largest distance at equal parameters over 41 x 41 points of the unit square.
  static double Distance(const QelSurface& one, const QelSurface& other) {
    double worst = 0;
    for (int i = 0; i <= 40; ++i) {
      for (int j = 0; j <= 40; ++j) {
        const QelSurParam param(i / 40.0, j / 40.0);
        worst = std::max(worst, (one.EvalPoint(param) - other.EvalPoint(param)).Norm());
      }
    }
    return worst;
  }
};

TEST_F(SurfaceDegreeTest, RaiseIsExactAndLoweringBackWithinDeviationReachesTheRequest) {
  QelNurbsSurface* original = Bicubic();
  QelNurbsSurface* surface = Bicubic();
  ObjectCountCheck objects(factory);
  QelSurDegreeModification* raise =
      QelCreateSurDegreeModification(factory, config, surface, 5, 4, 1e-6);
  EXPECT_EQ(raise->GetDegreeU(), 5);
  EXPECT_EQ(raise->GetDegreeV(), 4);
  EXPECT_EQ(raise->GetMaxDeviation(), 0.0);  // a raise keeps no copy
  EXPECT_LT(Distance(*surface, *original), 1e-9);
  Remove(raise);

  QelSurDegreeModification* lower =
      QelCreateSurDegreeModification(factory, config, surface, 3, 3, 1e-6);
  EXPECT_EQ(lower->GetDegreeU(), 3);
  EXPECT_EQ(lower->GetDegreeV(), 3);
  EXPECT_LT(Distance(*surface, *original), 1e-9);
  EXPECT_LT(lower->GetMaxDeviation(), 1e-6);
  EXPECT_EQ(surface->GetLimits().GetUHigh(), 1.0);
  Remove(lower);
}

TEST_F(SurfaceDegreeTest, LoweringStopsAtTheLastDegreeWithinDeviation) {
  QelNurbsSurface* original = Quartic();
  QelNurbsSurface* surface = Quartic();
  const QelSurLimits limits(0.1, 0.2, 0.8, 0.9);
  surface->SetLimits(limits);
  ObjectCountCheck objects(factory);
  QelSurDegreeModification* raise = CreateSurDegreeModification(factory, surface, 5, 2);
  EXPECT_EQ(raise->GetDegreeU(), 5);
  Remove(raise);
  surface->SetLimits(limits);

  // Lower u to 3 and raise v to 3: the best cubic misses the quartic term by 10 * 0.5^4 / 8.
  QelSurDegreeModification* lower =
      QelCreateSurDegreeModification(factory, config, surface, 3, 3, 1e-6);
  EXPECT_EQ(lower->GetDegreeU(), 4);
  EXPECT_EQ(lower->GetDegreeV(), 3);
  EXPECT_LT(Distance(*surface, *original), 1e-9);
  EXPECT_EQ(surface->GetLimits().GetULow(), limits.GetULow());
  EXPECT_EQ(surface->GetLimits().GetVHigh(), limits.GetVHigh());
  Remove(lower);

  // Imposed, the degree goes to the request whatever it costs.
  QelSurDegreeModification* imposed = CreateSurDegreeModification(factory, surface, 3, 3);
  EXPECT_EQ(imposed->GetDegreeU(), 3);
  EXPECT_EQ(imposed->GetMaxDeviation(), 0.0);
  EXPECT_GT(Distance(*surface, *original), 0.01);
  Remove(imposed);
}

TEST_F(SurfaceDegreeTest, ZeroDeviationKeepsTheDegrees) {
  QelNurbsSurface* original = Bicubic();
  QelNurbsSurface* surface = Bicubic();
  QelSurDegreeModification* lower =
      QelCreateSurDegreeModification(factory, config, surface, 2, 2, 0.0);
  EXPECT_EQ(lower->GetDegreeU(), 3);
  EXPECT_EQ(lower->GetDegreeV(), 3);
  EXPECT_LT(Distance(*surface, *original), 1e-12);
  Remove(lower);
}

// No surface: the operator comes back, changes nothing, and every step that needed the surface
// has said so; the reports are the caller's only sign.
TEST_F(SurfaceDegreeTest, NullSurfaceReportsAtCreationAndAtEachRun) {
  const QelReportCounter reports;
  QelSurDegreeModification* modification =
      QelCreateSurDegreeModification(factory, config, nullptr, 2, 2, 0.1);
  ASSERT_NE(modification, nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);  // the creation, then its run
  EXPECT_EQ(modification->GetDegreeU(), 0);
  EXPECT_EQ(modification->GetMaxDeviation(), 0.0);
  modification->Run();
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 4);
  Remove(modification);
}

}  // namespace
}  // namespace galvorn
