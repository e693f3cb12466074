// The borders of limits on generated NURBS surfaces (degrees 1 to 5 each way on uneven knots over
// ranges away from 0, a third rational, at sizes 1e-3 to 1e3 and up to 1e5 sizes out), at limits
// drawn within the surface's, given from any corner: the four p-lines run counter-clockwise from
// the low corner, each from one corner of the sorted limits to the next, and each point of theirs
// is the surface's point at the same (u, v).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/bounding_curves.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/random.h"

namespace galvorn {
namespace {

/// A generated surface, the size of its shape and its distance from the origin.
struct Sheet {
  QelNurbsSurface* surface;
  double size;
  double offset;
};

/// Clamped knots of that degree over an uneven range, with 0 to 3 uneven inner knots.
QelKnotVector RandomKnots(test::Random& random, int degree) {
  std::vector<double> knots = {random.Real(-5, 5)};
  const int arcs = random.Integer(1, 4);
  for (int k = 0; k < arcs; ++k) knots.push_back(knots.back() + random.Real(0.3, 2));
  return QelKnotVector::CreateClamped(degree, knots, 1);
}

Sheet RandomSheet(const QelGeoFactory& factory, test::Random& random, double size) {
  const QelKnotVector knotsU = RandomKnots(random, random.Integer(1, 5));
  const QelKnotVector knotsV = RandomKnots(random, random.Integer(1, 5));
  const int rows = knotsU.GetNumberOfControlPoints(), columns = knotsV.GetNumberOfControlPoints();
  const double offset = size * std::pow(10.0, random.Real(0, 5));
  const QelMathPoint origin = random.Point(offset / std::sqrt(3.0));
  QelMathGridOfPoints poles(rows, columns);
  std::vector<double> weights;
  const bool rational = random.Integer(0, 2) == 0;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      poles(i, j) = origin + QelMathVector(3 * i, 2 * j, random.Real(-1, 1)) * size;
      weights.push_back(rational ? random.Real(0.5, 1.8) : 1.0);
    }
  }
  return {factory.CreateNurbsSurface(knotsU, knotsV, rational, poles,
                                     rational ? weights.data() : nullptr),
          size * (3 * rows + 2 * columns), offset};
}

TEST(GeneratedBoundingCurvesTest, RunCounterClockwiseFromTheLowCornerOnTheSurface) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const double scale = std::pow(10.0, 3 * (int(seed % 3) - 1));  // 1e-3, 1 and 1e3
    QelGeoFactory* model =
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale));
    const Sheet sheet = RandomSheet(*model, random, scale);
    const QelNurbsSurface* surface = sheet.surface;
    const QelSurLimits whole = surface->GetLimits();
    const double uLow = whole.GetULow(), uHigh = whole.GetUHigh();
    const double vLow = whole.GetVLow(), vHigh = whole.GetVHigh();
    // Two values of u and two of v a tenth of the range apart at least, given in either order.
    double u[2] = {uLow + (uHigh - uLow) * random.Real(0, 0.45),
                   uLow + (uHigh - uLow) * random.Real(0.55, 1)};
    double v[2] = {vLow + (vHigh - vLow) * random.Real(0, 0.45),
                   vLow + (vHigh - vLow) * random.Real(0.55, 1)};
    const double sorted[2][2] = {{u[0], u[1]}, {v[0], v[1]}};
    if (seed % 2) std::swap(u[0], u[1]);
    if (seed % 3) std::swap(v[0], v[1]);

    const int before = model->GetNumberOfObjects();
    const std::unique_ptr<QelPLine*[]> lines(
        CreateBoundingOnSurf(surface, QelSurLimits(u[0], v[0], u[1], v[1])));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(model->GetNumberOfObjects(), before + 4);
    const double corners[5][2] = {{sorted[0][0], sorted[1][0]},
                                  {sorted[0][1], sorted[1][0]},
                                  {sorted[0][1], sorted[1][1]},
                                  {sorted[0][0], sorted[1][1]},
                                  {sorted[0][0], sorted[1][0]}};
    const double uv = 1e-12 * std::max(uHigh - uLow, vHigh - vLow);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "side " << k);
      const QelPLine* line = lines[k];
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->GetSupport(), surface);
      const double low = line->GetStartLimit().GetParam(), high = line->GetEndLimit().GetParam();
      for (int i = 0; i <= 8; ++i) {
        const double fraction = i / 8.0;
        const QelCrvParam at = line->CreateParam(low + (high - low) * fraction);
        const QelSurParam on = line->EvalSurParam(at);
        const double wantU = corners[k][0] + (corners[k + 1][0] - corners[k][0]) * fraction;
        const double wantV = corners[k][1] + (corners[k + 1][1] - corners[k][1]) * fraction;
        EXPECT_NEAR(on.GetU(), wantU, uv) << i;
        EXPECT_NEAR(on.GetV(), wantV, uv) << i;
        EXPECT_LE(line->EvalPoint(at).DistanceTo(surface->EvalPoint(QelSurParam(wantU, wantV))),
                  64 * std::numeric_limits<double>::epsilon() * (sheet.offset + sheet.size) +
                      1e-12 * sheet.size)
            << i;
      }
    }
    for (int k = 0; k < 4; ++k) model->Remove(lines[k]);
    EXPECT_EQ(model->GetNumberOfObjects(), before);
    QelCloseVyrContainer(model);
  }
}

}  // namespace
}  // namespace galvorn
