// Offsets of surfaces near a cusp, where Su nearly vanishes along a line inside the limits and the
// normal turns through a half-turn within a hair's width: a run ends in bounded time with a figure
// that no gap at equal parameters exceeds, measured densely from the result's geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/offset_surface.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class OffsetNearCuspTest : public GeometryTest {};

/// A bicubic whose u polygon crosses itself, (0, 0), (1, 1), (e, 1), (1, 0): at e = 0 Su vanishes
/// along u = 1/2, a cusp; swept along v with a bend, of the size given.
QelNurbsSurface* NearCusp(const QelGeoFactory& model, double e, double size, bool rational) {
  const double xy[4][2] = {{0, 0}, {1, 1}, {e, 1}, {1, 0}};
  QelMathGridOfPoints poles(4, 4);
  std::vector<double> weights(16, 1.0);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double y = j / 3.0;
      poles(i, j) = QelMathPoint(size * (xy[i][0] + 0.1 * y * y), size * (xy[i][1] + 0.05 * y),
                                 size * 1.3 * y);
      if (rational) weights[i * 4 + j] = 1 + 0.2 * std::sin(1.3 * i + 0.7 * j);
    }
  }
  return model.CreateNurbsSurface(QelKnotVector::CreateOneArc(3, 0, 1),
                                  QelKnotVector::CreateOneArc(3, 0, 1), rational, poles,
                                  weights.data());
}

/// The largest |R(u, v) - (S + d N)(u, v)| over n x n even parameters, N from the surface's own
/// derivatives; a point where they are parallel has no normal and is left out.
double GapToOffset(const QelSurface& surface, const QelNurbsSurface& result, double d, int n) {
  double worst = 0;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const QelSurParam at(double(i) / n, double(j) / n);
      QelMathVector s[3];
      surface.EvalPartials(at, 1, s);
      const QelMathVector cross = s[1].Cross(s[2]);
      if (cross.Norm() == 0) continue;
      const QelMathPoint offset = QelMathPoint() + (s[0] + cross.Normalized() * d);
      worst = std::max(worst, (result.EvalPoint(at) - offset).Norm());
    }
  }
  return worst;
}

// Earlier such offsets took 10 to 30 s, and at size 1e-3 with a tolerance of 1e-9 of it 32 to
// 40 s; on the approximation path each row now takes under 4 s (release build), and on both paths
// a miss is told by its figure.
TEST_F(OffsetNearCuspTest, EndsInBoundedTimeWithAFigureAboveEveryGap) {
  struct Row {
    double size, e, tolerance;  // the tolerance in sizes
    bool rational;
    unsigned char mode;
  };
  std::vector<Row> rows;
  for (double size : {1e-3, 1.0}) {
    for (double e : {1e-2, 1e-6}) {
      for (bool rational : {false, true}) {
        for (unsigned char mode : {0, 1}) rows.push_back({size, e, 1e-6, rational, mode});
      }
    }
  }
  rows.push_back({1e-3, 1e-2, 1e-9, false, 1});
  rows.push_back({1e-3, 1e-6, 1e-9, true, 1});
  rows.push_back({1.0, 1e-2, 1e-3, false, 1});
  double seconds = 0;
  int met = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "size " << row.size << " e " << row.e << " tolerance " << row.tolerance
                 << " rational " << row.rational << " mode " << int(row.mode));
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.size)));
    QelNurbsSurface* patch = NearCusp(*model, row.e, row.size, row.rational);
    const double d = 0.05 * row.size, tolerance = row.tolerance * row.size;
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(model.get(), patch, d, tolerance, 0, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(row.mode);
    op->Run();
    seconds += double(std::clock() - start) / CLOCKS_PER_SEC;
    const QelNurbsSurface* result = op->GetSurface();
    ASSERT_TRUE(result);
    const double gap = GapToOffset(*patch, *result, d, 160);
    EXPECT_LE(gap, op->GetMaxDeviation());
    if (op->GetMaxDeviation() <= tolerance) {
      EXPECT_LE(gap, tolerance);
      ++met;
    }
  }
  EXPECT_GE(met, 2);
  // Processor time, so that a loaded machine does not fail it; enough for the sanitisers.
  EXPECT_LT(seconds, 60);
}

}  // namespace
}  // namespace galvorn
