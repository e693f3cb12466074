/*
 * Checks that a NURBS patch extended by 5 beyond a chosen side grows by that length measured on
 * the surface, not in parameter. Each test builds a fresh patch, takes a record of it before the
 * run, runs the extension and compares widths and points with that record. By default the input
 * surface is itself the result; in new surface mode the result is a separate surface and the input
 * keeps its poles.
 */
#include "galvorn/surface/blend/nurbs_surface_extrapolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/multiform/bipar.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// A flat patch of 10 x 10 in the plane z = 2 + 0.5x, its poles spaced unevenly along both
// directions, so that arc length and parameter differ.
class SurfaceExtensionTest : public GeometryTest {
 protected:
  // Unit length, so the pole offsets in `Patch` and the dot products in `Width` are true lengths;
  // the slanted (1, 0, 0.5) alone would scale them by about 1.118.
  const QelMathVector first = QelMathVector(1, 0, 0.5) * (1 / std::sqrt(1.25));
  const QelMathVector second{0, 1, 0};
  const QelMathPoint origin{-3, 1, 0.5};

  QelNurbsSurface* Patch() const {
    // On one cubic span over 0 to 1 these give a speed of 3 * (3 - 0) = 9 at the low end and 3 *
    // (10 - 6.5) = 10.5 at the high end; even spacing would give 10 throughout and hide a mix-up
    // of length and parameter.
    const double a[4] = {0, 3, 6.5, 10};
    const double b[4] = {0, 3.5, 6, 10};
    QelMathGridOfPoints grid(4, 4);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) grid.SetPoint(origin + a[i] * first + b[j] * second, i, j);
    }
    return factory->CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, grid);
  }
  /// The width of the surface across the side's direction: along `first` for sides 1 and 2.
  static double Width(const QelNurbsSurface& surface, const QelMathVector& direction) {
    const QelSurLimits& limits = surface.GetLimits();
    double low = 1e30, high = -1e30;
    for (double u : {limits.GetULow(), limits.GetUHigh()}) {
      for (double v :
           {limits.GetVLow(), 0.5 * (limits.GetVLow() + limits.GetVHigh()), limits.GetVHigh()}) {
        // Measured from the world origin, whose offset cancels in `high - low`.
        const double x = QelMathVector(surface.EvalPoint(QelSurParam(u, v))).Dot(direction);
        low = std::min(low, x);
        high = std::max(high, x);
      }
    }
    return high - low;
  }
};

TEST_F(SurfaceExtensionTest, ExtendsEachSideByALengthOnTheSurface) {
  struct Case {
    int side;
    QelSurParam point;  // on the side to extend
  };
  for (const Case& c :
       {Case{1, {0, 0.4}}, Case{2, {1, 0.4}}, Case{3, {0.3, 0}}, Case{4, {0.3, 1}}}) {
    // With the opposite side following, the patch shifts and stays 10 wide; otherwise it grows to
    // 15.
    for (int follows = 0; follows < 2; ++follows) {
      SCOPED_TRACE(testing::Message() << "side " << c.side << " follows " << follows);
      QelNurbsSurface* surface = Patch();
      const QelFrFNurbsBipar before(nullptr, surface, nullptr);
      const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(
          CreateFrFExtrapolNurbsSurCx6(factory, config, surface, &c.point, c.side, 5.0));
      if (follows) extension->SetOppositeSideFollows();
      extension->Run();
      ASSERT_EQ(extension->GetResult(), surface);
      const QelMathVector& across = c.side <= 2 ? first : second;
      EXPECT_NEAR(Width(*surface, across), follows ? 10.0 : 15.0, 1e-3);
      if (follows) continue;
      // The old range 0 to 1 must still give the old points, so the added part lies at parameters
      // outside it.
      double moved = 0;
      for (int a = 0; a <= 4; ++a) {
        for (int b = 0; b <= 4; ++b) {
          const double u = a / 4.0, v = b / 4.0;
          moved = std::max(moved,
                           (surface->EvalPoint(QelSurParam(u, v)) - before.EvalPoint(u, v)).Norm());
        }
      }
      EXPECT_LT(moved, 1e-9);
    }
  }
}

TEST_F(SurfaceExtensionTest, NewSurfaceModeLeavesTheInputAsItWas) {
  QelNurbsSurface* surface = Patch();
  const QelFrFNurbsBipar before(nullptr, surface, nullptr);
  const QelSurParam point(0, 0.5);
  const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(
      CreateFrFExtrapolNurbsSurCx6(factory, surface, &point, 1, 5.0));
  EXPECT_EQ(extension->GetResult(), nullptr);
  extension->SetNewSurfaceMode();
  extension->Run();
  // Stops the test here on null, since the width below dereferences the result.
  ASSERT_NE(extension->GetResult(), nullptr);
  ASSERT_NE(extension->GetResult(), surface);
  EXPECT_NEAR(Width(*extension->GetResult(), first), 15.0, 1e-3);
  // Control points count from 1 here, unlike the grid's `SetPoint`, which counts from 0.
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ((surface->GetOneControlPoint(i, j) - before.GetOneControlPoint(i, j)).Norm(), 0.0);
    }
  }
  // Side 0 extends nothing: the clone's whole window.
  QelNurbsSurface* other = Patch();
  const std::unique_ptr<QelFrFExtrapolNurbsSur> none(
      CreateFrFExtrapolNurbsSurCx6(factory, config, other, nullptr, 0, 5.0));
  none->Run();
  EXPECT_NEAR(Width(*other, first), 10.0, 1e-9);
  // A null point is accepted for side 0 but refused for a real side.
  EXPECT_THROW(CreateFrFExtrapolNurbsSurCx6(factory, config, other, nullptr, 2, 5.0), QelError);
  EXPECT_THROW(CreateFrFExtrapolNurbsSurCx6(nullptr, config, other, &point, 2, 5.0), QelError);
}

}  // namespace
}  // namespace galvorn
