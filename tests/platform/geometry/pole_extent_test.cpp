/*
 * Checks that ArePolesWithin notices a single pole coordinate beyond a bound. Each table row
 * replaces one coordinate in an otherwise small set of five poles. The set first shapes a rational
 * curve and then one row of a surface grid, and both must give the answer in the table.
 */
#include <vector>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using PoleExtent = GeometryTest;

// One coordinate of one pole set to the value; the bound is 1e12.
struct ExtentCase {
  const char* name;
  int pole, coordinate;
  double value;
  bool within;
};

constexpr double kBound = 1e12;
// The bound itself counts as within, and magnitude decides, since -1e300 must fail as well.
// Squaring that value would overflow a double.
const ExtentCase kCases[] = {
    {"every pole near the origin", 0, 0, 7, true},
    {"a last coordinate at the bound", 4, 2, kBound, true},
    {"a middle pole just past the bound", 2, 1, 1.0000001 * kBound, false},
    {"a first pole far on the negative side", 0, 0, -1e300, false},
};

QelMathPoint With(QelMathPoint point, int coordinate, double value) {
  double xyz[3] = {point.GetX(), point.GetY(), point.GetZ()};
  xyz[coordinate] = value;
  return QelMathPoint(xyz[0], xyz[1], xyz[2]);
}

TEST_F(PoleExtent, TellsAPolePastTheBoundOnCurvesAndSurfaces) {
  for (const ExtentCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 5; ++i) poles.emplace_back(3.0 * i, 1.0 - i, 0.5 * i * i);
    poles[c.pole] = With(poles[c.pole], c.coordinate, c.value);
    // Rational, so that a weight cannot hide the pole.
    const double weights[] = {1, 0.5, 2, 0.8, 1};
    // Degree 3 with one simple interior knot at 0.3 needs 3 + 1 + 1 = 5 poles, the number built
    // above.
    const QelNurbsCurve* curve = factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1}, 1), true, poles, weights);
    EXPECT_EQ(ArePolesWithin(*curve, kBound), c.within);

    // The same poles as the last row of a 4 x 5 grid.
    QelMathGridOfPoints grid(4, 5);
    // Rows 0 to 2 have coordinates of at most 4, so only the last row can exceed the bound.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 5; ++j) grid(i, j) = i < 3 ? QelMathPoint(j, i, 0) : poles[j];
    const QelNurbsSurface* surface = factory->CreateNurbsSurface(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1),
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1}, 1), false, grid);
    EXPECT_EQ(ArePolesWithin(*surface, kBound), c.within);
  }
}

}  // namespace
}  // namespace galvorn
