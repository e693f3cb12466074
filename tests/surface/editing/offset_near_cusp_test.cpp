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

enum class Family { kPlain, kReversed, kFar };

/// A bicubic whose u polygon crosses itself, (0, 0), (1, 1), (e, 1), (1, 0): at e = 0 Su vanishes
/// along u = 1/2, a cusp; swept along v with a bend, of the size given. Reversed, the polygon runs
/// the other way along u; far, the sheet lies 3e3 sizes from the origin. The rational one has
/// uneven weights, and a point near (0.52, 0.55) where Su, though not null, runs along Sv: the
/// normal turns about that point, and the offset parts there by up to twice the distance.
QelNurbsSurface* NearCusp(const QelGeoFactory& model, double e, double size, bool rational,
                          Family family = Family::kPlain) {
  const double xy[4][2] = {{0, 0}, {1, 1}, {e, 1}, {1, 0}};
  const double far = family == Family::kFar ? 3e3 : 0;
  QelMathGridOfPoints poles(4, 4);
  std::vector<double> weights(16, 1.0);
  for (int i = 0; i < 4; ++i) {
    const int k = family == Family::kReversed ? 3 - i : i;
    for (int j = 0; j < 4; ++j) {
      const double y = j / 3.0;
      poles(i, j) = QelMathPoint(size * (xy[k][0] + 0.1 * y * y + far),
                                 size * (xy[k][1] + 0.05 * y - far), size * (1.3 * y + 0.5 * far));
      if (rational) weights[i * 4 + j] = 1 + 0.2 * std::sin(1.3 * i + 0.7 * j);
    }
  }
  return model.CreateNurbsSurface(QelKnotVector::CreateOneArc(3, 0, 1),
                                  QelKnotVector::CreateOneArc(3, 0, 1), rational, poles,
                                  weights.data());
}

/// |R - (S + d N)| at (u, v), N from the surface's own derivatives; 0 where they are parallel,
/// which leaves no normal.
double GapAt(const QelSurface& surface, const QelNurbsSurface& result, double d, double u,
             double v) {
  const QelSurParam at(u, v);
  QelMathVector s[3];
  surface.EvalPartials(at, 1, s);
  const QelMathVector cross = s[1].Cross(s[2]);
  if (cross.Norm() == 0) return 0;
  const QelMathPoint offset = QelMathPoint() + (s[0] + cross.Normalized() * d);
  return (result.EvalPoint(at) - offset).Norm();
}

/// Where |Su| is least along the iso line v: the cusp line, across which the normal turns.
double SlowestU(const QelSurface& surface, double v) {
  const auto speed = [&](double u) {
    QelMathVector s[3];
    surface.EvalPartials(QelSurParam(u, v), 1, s);
    return s[1].Norm();
  };
  constexpr int kSamples = 400;
  int best = 0;
  for (int i = 1; i <= kSamples; ++i) {
    if (speed(double(i) / kSamples) < speed(double(best) / kSamples)) best = i;
  }
  double low = std::max(0.0, (best - 1.0) / kSamples),
         high = std::min(1.0, (best + 1.0) / kSamples);
  for (int round = 0; round < 100; ++round) {
    const double a = low + (high - low) / 3, b = high - (high - low) / 3;
    if (speed(a) < speed(b)) {
      high = b;
    } else {
      low = a;
    }
  }
  return 0.5 * (low + high);
}

/// The largest gap at equal parameters over n x n even parameters and, on each of their iso lines
/// v, on both sides of the cusp line at distances from 1e-9 to 1e-2, where the normal turns within
/// a hair's width that an even grid steps over.
double GapToOffsetNearCusp(const QelSurface& surface, const QelNurbsSurface& result, double d,
                           int n) {
  double worst = 0;
  for (int j = 0; j <= n; ++j) {
    const double v = double(j) / n;
    for (int i = 0; i <= n; ++i)
      worst = std::max(worst, GapAt(surface, result, d, double(i) / n, v));
    const double cusp = SlowestU(surface, v);
    for (double step = 1e-9; step < 2e-2; step *= 3) {
      for (double u : {cusp - step, cusp + step}) {
        if (u >= 0 && u <= 1) worst = std::max(worst, GapAt(surface, result, d, u, v));
      }
    }
  }
  return worst;
}

// Earlier such offsets took 10 to 30 s a row, and at size 1e-3 with a tolerance of 1e-9 of it 32
// to 40 s; now each takes under a second (release build). A miss is told by its figure, which no
// gap measured beside the cusp line exceeds: on the rational rows the even grid alone saw 5.2e-2 of
// the size where the fitting path answered 5.31e-2 and the gap beside the line is 5.35e-2.
//
// The approximation path meets the rows marked, measured: along the cusp line of the polynomial
// sheets it cuts across until its cells are as narrow as the turn of the normal, where two rounds
// without a lower largest distance stopped it at 18 x 12 poles, 4.4e4 times the tolerance of 1e-6
// of the size off (at e = 1e-2; 5.1e4 at e = 1e-6), though it met 1e-9 with 99 x 12. No continuous
// surface meets the rational rows, whose offset parts about a point, nor can the fitting path, of
// one arc a direction, follow a turn within one arc.
TEST_F(OffsetNearCuspTest, EndsInBoundedTimeWithAFigureAboveEveryGap) {
  struct Row {
    double size, e, tolerance;  // the tolerance in sizes
    bool rational;
    unsigned char mode;
    bool meets = false;
    Family family = Family::kPlain;
  };
  std::vector<Row> rows;
  for (double size : {1e-3, 1.0}) {
    for (double e : {1e-2, 1e-6}) {
      for (bool rational : {false, true}) {
        for (unsigned char mode : {0, 1}) {
          rows.push_back({size, e, 1e-6, rational, mode, mode == 1 && !rational});
        }
      }
    }
  }
  rows.push_back({1e-3, 1e-2, 1e-9, false, 1, true});
  rows.push_back({1e-3, 1e-6, 1e-9, true, 1});
  rows.push_back({1.0, 1e-2, 1e-3, false, 1, true});
  for (Family family : {Family::kReversed, Family::kFar}) {
    for (double e : {1e-2, 1e-6}) rows.push_back({1.0, e, 1e-6, false, 1, true, family});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "size " << row.size << " e " << row.e << " tolerance "
                                    << row.tolerance << " rational " << row.rational << " mode "
                                    << int(row.mode) << " family " << int(row.family));
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.size)));
    QelNurbsSurface* patch = NearCusp(*model, row.e, row.size, row.rational, row.family);
    const double d = 0.05 * row.size, tolerance = row.tolerance * row.size;
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(model.get(), patch, d, tolerance, 0, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(row.mode);
    op->Run();
    // Processor time, so that a loaded machine does not fail it; enough for the sanitisers.
    EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 8.0);
    const QelNurbsSurface* result = op->GetSurface();
    ASSERT_TRUE(result);
    const double gap = GapToOffsetNearCusp(*patch, *result, d, 160);
    EXPECT_LE(gap, op->GetMaxDeviation());
    if (row.meets) {
      EXPECT_LE(gap, tolerance);
    }
  }
}

}  // namespace
}  // namespace galvorn
