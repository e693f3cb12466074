#include "galvorn/surface/editing/surface_fairing.h"

#include <cmath>
#include <memory>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class SurfaceFairingTest : public GeometryTest {
 protected:
  // x = 5 + 10 u, y = -3 + 8 v, z = 0.02 x^2 y - 0.03 y^2 + x y: quadratic in u and in v, made a
  // bicubic on uneven knots by exact degree raising and knot insertion.
  QelNurbsSurface* QuadraticSheet() {
    // Monomial coefficients c[k][l] of u^k v^l, for x, y and z.
    const double x0 = 5, a = 10, y0 = -3, b = 8;
    double c[3][3][3] = {};
    c[0][0][0] = x0, c[0][1][0] = a;
    c[1][0][0] = y0, c[1][0][1] = b;
    const double x2[3] = {x0 * x0, 2 * x0 * a, a * a};  // x^2 in powers of u
    const double y1[2] = {y0, b};
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 2; ++l) c[2][k][l] += 0.02 * x2[k] * y1[l];
    c[2][0][0] += -0.03 * y0 * y0, c[2][0][1] += -0.03 * 2 * y0 * b, c[2][0][2] += -0.03 * b * b;
    c[2][0][0] += x0 * y0, c[2][1][0] += a * y0, c[2][0][1] += x0 * b, c[2][1][1] += a * b;
    // Bernstein coefficients of degree 2 of 1, t and t^2.
    const double bernstein[3][3] = {{1, 1, 1}, {0, 0.5, 1}, {0, 0, 1}};
    QelMathGridOfPoints poles(3, 3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        QelMathPoint p(0, 0, 0);
        for (int axis = 0; axis < 3; ++axis)
          for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l)
              p[axis] += c[axis][k][l] * bernstein[k][i] * bernstein[l][j];
        poles.SetPoint(p, i, j);
      }
    }
    const QelKnotVector quadratic = QelKnotVector::CreateOneArc(2, 0, 1);
    QelNurbsSurface* patch = factory->CreateNurbsSurface(quadratic, quadratic, false, poles);
    QelMathNurbsBipar bipar(config, patch, nullptr);
    bipar.IncreaseDegreeU(1);
    bipar.IncreaseDegreeV(1);
    bipar.KnotInsertionU(0.2, 1);
    bipar.KnotInsertionU(0.35, 1);
    bipar.KnotInsertionV(0.7, 1);
    factory->Remove(patch);
    return bipar.ConvertToNurbsSurface(factory);
  }

  static double MaxPoleMove(const QelNurbsSurface& s, const QelMathGridOfPoints& before) {
    double worst = 0;
    for (int i = 0; i < before.GetNumberOfRows(); ++i)
      for (int j = 0; j < before.GetNumberOfColumns(); ++j)
        worst = std::max(worst, s.GetOneControlPoint(i + 1, j + 1).DistanceTo(before(i, j)));
    return worst;
  }
};

TEST_F(SurfaceFairingTest, ASurfaceWithoutThirdDerivativesStays) {
  for (double weight : {0.0, 1.0, 100.0}) {
    QelNurbsSurface* s = QuadraticSheet();
    ASSERT_EQ(s->GetNumberOfControlPointsU(), 6);
    const QelMathGridOfPoints before = s->GetControlPoints();
    std::unique_ptr<QelFairingSur> op(CreateFairingSur(factory, s, weight));
    // The solve is formed as a correction by the residual, so the large energy terms never
    // cancel: the bound does not grow with the weight.
    EXPECT_LT(MaxPoleMove(*s, before), 1e-9) << weight;
  }
}

TEST_F(SurfaceFairingTest, LowersABumpAndWeightZeroGivesAnySurfaceBack) {
  QelNurbsSurface* s = QuadraticSheet();
  QelMathPoint bump = s->GetOneControlPoint(3, 3);
  bump[2] += 4;
  s->SetOneControlPoint(3, 3, bump);
  const QelMathGridOfPoints before = s->GetControlPoints();
  std::unique_ptr<QelFairingSur> op(CreateFairingSur(factory, s, 0.0));
  EXPECT_LT(MaxPoleMove(*s, before), 1e-9);
  op->SetSmoothingWeight(-1.0);  // ignored
  op->Run();
  EXPECT_LT(MaxPoleMove(*s, before), 1e-9);
  op->SetSmoothingWeight(1.0);
  op->Run();
  EXPECT_LT(s->GetOneControlPoint(3, 3)[2], bump[2] - 1.0);
  const int nU = before.GetNumberOfRows(), nV = before.GetNumberOfColumns();
  for (int i = 1; i <= nU; ++i) {
    EXPECT_EQ(s->GetOneControlPoint(i, 1), before(i - 1, 0));
    EXPECT_EQ(s->GetOneControlPoint(i, nV), before(i - 1, nV - 1));
  }
}

}  // namespace
}  // namespace galvorn
