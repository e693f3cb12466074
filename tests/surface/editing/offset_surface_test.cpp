#include "galvorn/surface/editing/offset_surface.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/surface_fit/block_measure.h"
#include "support/families.h"
#include "support/geometry_fixture.h"
#include "support/refusals.h"
#include "support/sanitiser_allowance.h"
#include "surface/editing/offset/offset_equations.h"
#include "surface/editing/offset/offset_measure.h"

namespace galvorn {
namespace {

class OffsetSurfaceTest : public GeometryTest {
 protected:
  // A rational quarter of the cylinder x^2 + y^2 = 100, 0 <= z <= 20, normal outwards.
  QelNurbsSurface* QuarterCylinder() {
    const QelKnotVector u = QelKnotVector::CreateOneArc(2, 0, 1);
    const QelKnotVector v = QelKnotVector::CreateOneArc(1, 0, 1);
    QelMathGridOfPoints poles(3, 2);
    const double xy[3][2] = {{10, 0}, {10, 10}, {0, 10}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) poles.SetPoint(QelMathPoint(xy[i][0], xy[i][1], 20.0 * j), i, j);
    const double w = std::sqrt(0.5);
    const double weights[] = {1, 1, w, w, 1, 1};
    return factory->CreateNurbsSurface(u, v, true, poles, weights);
  }

  // The plane z = 0 with (u, v) its x and y, limited to a rectangle.
  QelPlane* Plane(double uLow, double vLow, double uHigh, double vHigh) {
    QelPlane* plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    plane->SetLimits(QelSurLimits(uLow, vLow, uHigh, vHigh));
    return plane;
  }

  // The largest |R(u, v) - (S + d N)(u, v)| over n x n even parameters of the result R, with N
  // from the surface's own derivatives and d bilinear over `lawLimits` between its corners.
  static double GapToOffset(const QelSurface& surface, const QelNurbsSurface& result,
                            const double corners[4], const QelSurLimits& lawLimits, int n = 40) {
    const QelSurLimits& limits = result.GetLimits();
    double worst = 0;
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; j <= n; ++j) {
        const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / n;
        const double v = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / n;
        QelMathVector s[3];
        surface.EvalPartials(QelSurParam(u, v), 1, s);
        const QelMathVector normal = s[1].Cross(s[2]).Normalized();
        const QelMathPoint offset =
            QelMathPoint() + (s[0] + normal * Bilinear(corners, lawLimits, u, v));
        worst = std::max(worst, (result.EvalPoint(QelSurParam(u, v)) - offset).Norm());
      }
    }
    return worst;
  }

  static double Bilinear(const double corners[4], const QelSurLimits& limits, double u, double v) {
    const double s = (u - limits.GetULow()) / (limits.GetUHigh() - limits.GetULow());
    const double t = (v - limits.GetVLow()) / (limits.GetVHigh() - limits.GetVLow());
    return (1 - s) * (1 - t) * corners[0] + s * (1 - t) * corners[1] + (1 - s) * t * corners[2] +
           s * t * corners[3];
  }

  /// At 7 x 7 inner points of the result, the distance to the nearest point of the patch is the
  /// offset law's there, within the tolerance.
  static void ExpectNearestAtTheOffset(QelGeoFactory& model, QelNurbsSurface* patch,
                                       const QelNurbsSurface& result, const double corners[4],
                                       const QelSurLimits& limits, double tolerance) {
    const QelSurLimits& range = result.GetLimits();
    std::unique_ptr<QelDistanceMinPtSur> nearest(
        QelCreateDistanceMin(&model, QelMathPoint(), patch, QelSkillAdvanced));
    for (int i = 1; i < 8; ++i) {
      for (int j = 1; j < 8; ++j) {
        const QelSurParam at(range.GetULow() + (range.GetUHigh() - range.GetULow()) * i / 8,
                             range.GetVLow() + (range.GetVHigh() - range.GetVLow()) * j / 8);
        nearest->SetPoint(result.EvalPoint(at), at);
        nearest->Run();
        const QelSurParam foot = nearest->GetSurParam();
        EXPECT_NEAR(nearest->GetDistance(),
                    std::abs(Bilinear(corners, limits, foot.GetU(), foot.GetV())), tolerance);
      }
    }
  }

  // A wavy bicubic patch of 3 x 3 arcs on uneven knots of [0, 4.4] x [0, 3.9].
  QelNurbsSurface* WavyPatch() {
    QelMathGridOfPoints poles(6, 6);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        poles(i, j) =
            QelMathPoint(2.0 * i + 0.2 * j, 1.8 * j - 0.1 * i, 0.6 * std::sin(1.1 * i + 0.6 * j));
    return factory->CreateNurbsSurface(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 1.1, 2.9, 4.4}, 1),
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 1.6, 2.2, 3.9}, 1), false, poles);
  }

  // The largest |height - law| over 11 x 11 parameters of the result.
  template <class Law>
  static double HeightError(const QelNurbsSurface& result, Law law) {
    const QelSurLimits& limits = result.GetLimits();
    double worst = 0;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 10;
        const double v = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / 10;
        const QelMathPoint p = result.EvalPoint(QelSurParam(u, v));
        worst = std::max(worst, std::abs(p[2] - law(p[0], p[1])));
      }
    }
    return worst;
  }
};

TEST_F(OffsetSurfaceTest, OffsetsACylinderWithinTheToleranceInBothModes) {
  for (unsigned char mode : {0, 1}) {
    QelNurbsSurface* cylinder = QuarterCylinder();
    std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(factory, cylinder, 2.0, 1e-3, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(mode);
    op->Run();
    const QelNurbsSurface* result = op->GetSurface();
    ASSERT_TRUE(result);
    const QelSurLimits& limits = result->GetLimits();
    double worst = 0;
    for (int i = 0; i <= 40; ++i) {
      for (int j = 0; j <= 40; ++j) {
        const QelMathPoint p = result->EvalPoint(
            QelSurParam(limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 40,
                        limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / 40));
        worst = std::max(worst, std::abs(std::hypot(p[0], p[1]) - 12));
      }
    }
    EXPECT_LE(worst, 2e-3) << int(mode);
    EXPECT_LE(op->GetMaxDeviation(), 1.1e-3) << int(mode);
  }
}

TEST_F(OffsetSurfaceTest, FollowsTheBilinearLawOfItsCorners) {
  struct Case {
    const char* name;
    double limits[4];
    double corners[4];
    double bound;
  };
  // A law of corners that differ by noise is their constant value, even far from u = 0.
  const Case cases[] = {
      {"bilinear", {10, 30, 20, 50}, {0, 1, 2, 5}, 1e-9},
      {"nearly constant", {1000, 0, 1001, 1}, {3, 3.0005, 3, 3.0005}, 1e-3},
      {"constant within noise", {9e5, 0, 9e5 + 1, 1}, {3, 3 + 5e-10, 3, 3 + 5e-10}, 1e-6},
  };
  for (const Case& c : cases) {
    QelPlane* plane = Plane(c.limits[0], c.limits[1], c.limits[2], c.limits[3]);
    std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(factory, plane, c.corners, 1e-6));
    ASSERT_TRUE(op->GetSurface()) << c.name;
    const auto law = [&c](double x, double y) {
      const double s = (x - c.limits[0]) / (c.limits[2] - c.limits[0]);
      const double t = (y - c.limits[1]) / (c.limits[3] - c.limits[1]);
      return (1 - s) * (1 - t) * c.corners[0] + s * (1 - t) * c.corners[1] +
             (1 - s) * t * c.corners[2] + s * t * c.corners[3];
    };
    EXPECT_LT(HeightError(*op->GetSurface(), law), c.bound) << c.name;
  }
}

TEST_F(OffsetSurfaceTest, ANewRectangleIsSampledAgain) {
  QelPlane* plane = Plane(0, 0, 40, 20);
  const double corners[] = {1, 2, 3, 4};
  std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(factory, plane, corners, 1e-6));
  op->SetLimits(QelSurLimits(10, 5, 30, 15));
  op->Run();
  const QelSurLimits& limits = op->GetSurface()->GetLimits();
  EXPECT_DOUBLE_EQ(limits.GetULow(), 10);
  EXPECT_DOUBLE_EQ(limits.GetUHigh(), 30);
  EXPECT_DOUBLE_EQ(limits.GetVLow(), 5);
  EXPECT_DOUBLE_EQ(limits.GetVHigh(), 15);
}

// Kept knots are the surface's within the limits asked: the result spans the sub-domain, on both
// paths, and follows the offset there.
TEST_F(OffsetSurfaceTest, KeptKnotsCoverTheSubDomainAsked) {
  QelNurbsSurface* patch = WavyPatch();
  const QelSurLimits part(0.5, 0.3, 3.7, 3.5);
  const double corners[] = {0.4, 0.4, 0.4, 0.4}, tolerance = 1e-3;
  for (unsigned char mode : {0, 1}) {
    SCOPED_TRACE(int(mode));
    std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(factory, patch, corners, tolerance, 1, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(mode);
    op->SetLimits(part);
    op->Run();
    const QelNurbsSurface* result = op->GetSurface();
    ASSERT_TRUE(result);
    const QelSurLimits& limits = result->GetLimits();
    EXPECT_EQ(limits.GetULow(), 0.5);
    EXPECT_EQ(limits.GetUHigh(), 3.7);
    EXPECT_EQ(limits.GetVLow(), 0.3);
    EXPECT_EQ(limits.GetVHigh(), 3.5);
    // The inner knots of the surface inside the limits, and none outside them.
    for (const double knot : {1.1, 2.9}) EXPECT_GT(result->GetKnotVectorU()->FindKnot(knot), 0);
    for (const double knot : {1.6, 2.2}) EXPECT_GT(result->GetKnotVectorV()->FindKnot(knot), 0);
    if (mode == 0) {
      EXPECT_EQ(result->GetKnotVectorU()->GetNumberOfArcs(), 3);
      EXPECT_EQ(result->GetKnotVectorV()->GetNumberOfArcs(), 3);
    }
    const double gap = GapToOffset(*patch, *result, corners, part);
    EXPECT_LE(gap, op->GetMaxDeviation());
    EXPECT_LE(gap, tolerance);
  }
}

// The kept knots of a closed tube, periodic around, are clamped: the fit samples at their
// Greville abscissae, which wrap on a periodic vector.
TEST_F(OffsetSurfaceTest, KeptPeriodicKnotsAreClamped) {
  const double knots[] = {0, 1, 2, 3.5, 4, 5, 6, 7, 8};
  const int multiplicities[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const QelKnotVector around(3, 1, 9, knots, multiplicities);
  const int count = around.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(count, 4);
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double a = 2 * M_PI * i / count;
      poles(i, j) = QelMathPoint(400 + 10 * std::cos(a), 10 * std::sin(a), 5.0 * j + 0.5 * i);
    }
  }
  QelNurbsSurface* tube =
      factory->CreateNurbsSurface(around, QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  const double corners[] = {1, 1, 1, 1}, tolerance = 1e-3;
  std::unique_ptr<QelFrFOffsetSur> op(
      QelCreateFrFOffsetSur(factory, tube, corners, tolerance, 1, QelSkillAdvanced));
  op->SetSoftwareConfiguration(config);
  op->Run();
  ASSERT_TRUE(op->GetSurface());
  EXPECT_LE(op->GetMaxDeviation(), tolerance);
  EXPECT_LE(GapToOffset(*tube, *op->GetSurface(), corners, tube->GetLimits()),
            op->GetMaxDeviation());
}

// At a C2 knot of a bicubic the offset is only C1, since the normal takes the first derivatives:
// an approximation held at C2 there splits the cells beside the knot round after round (92 x 92
// poles, 3.2 s, for this patch at 1e-7).
TEST_F(OffsetSurfaceTest, TheApproximationFollowsTheContinuityOfTheOffsetAtTheKnots) {
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      poles(i, j) = QelMathPoint(10 * (i + 0.1 * j) / 4, 10 * (j - 0.05 * i) / 4,
                                 2.5 * std::sin(1.3 * i + 0.7 * j));
      weights.push_back(0.7 + 0.125 * ((i * 3 + j * 2) % 5));
    }
  }
  QelNurbsSurface* patch = factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.406, 1}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.574, 1}, 1), true, poles,
      weights.data());
  const double corners[] = {1.5, 1.5, 1.5, 1.5}, tolerance = 1e-7;
  std::unique_ptr<QelFrFOffsetSur> op(
      QelCreateFrFOffsetSur(factory, patch, corners, tolerance, QelSkillAdvanced));
  op->SetSoftwareConfiguration(config);
  op->SetApproximationMode(1);
  op->Run();
  const QelNurbsSurface* result = op->GetSurface();
  ASSERT_TRUE(result);
  EXPECT_LE(result->GetKnotVectorU()->GetNumberOfControlPoints(), 64);
  EXPECT_LE(result->GetKnotVectorV()->GetNumberOfControlPoints(), 64);
  EXPECT_LE(op->GetMaxDeviation(), tolerance);
  EXPECT_LE(GapToOffset(*patch, *result, corners, patch->GetLimits()), op->GetMaxDeviation());
}

/// A number drawn evenly in [low, high), and an index below the count.
double Uniform(std::mt19937& random, double low, double high) {
  return low + (high - low) * (random() / 4294967296.0);
}
int Choice(std::mt19937& random, int count) { return int(random() % unsigned(count)); }

/// The settings of one generated offset, drawn in the order of the members.
struct GeneratedOffset {
  explicit GeneratedOffset(std::mt19937& random) {
    const double scales[] = {1e-3, 1, 1e3}, tolerances[] = {1e-3, 1e-5, 1e-7};
    degreeU = 2 + Choice(random, 4), degreeV = 2 + Choice(random, 4);
    arcsU = 1 + Choice(random, 3), arcsV = 1 + Choice(random, 3);
    rational = Choice(random, 2), reversed = Choice(random, 2), sub = Choice(random, 3) == 0;
    mode = Choice(random, 2);
    keepKnots = Choice(random, 2);
    scale = scales[Choice(random, 3)], size = 10 * scale;
    origin = Choice(random, 3) == 0 ? 1e4 * scale : 0;
    tolerance = tolerances[Choice(random, 3)] * scale;
    const double d = (Choice(random, 2) ? 0.08 : -0.08) * size;
    for (double& corner : corners) corner = d;
    if (Choice(random, 3) == 0) corners[1] = 1.5 * d, corners[2] = 0.6 * d, corners[3] = 1.2 * d;
  }

  int degreeU, degreeV, arcsU, arcsV;
  bool rational, reversed, sub;
  unsigned char mode;
  int keepKnots;
  double scale, size, origin, tolerance;
  double corners[4];
};

/// A wavy patch of the offset's degrees and arcs on uneven knots over [0.7, 3.7], its poles and
/// weights jittered by the draws.
QelNurbsSurface* GeneratedPatch(QelGeoFactory& model, const GeneratedOffset& g,
                                std::mt19937& random) {
  const int nU = g.arcsU + g.degreeU, nV = g.arcsV + g.degreeV;
  QelMathGridOfPoints poles(nU, nV);
  std::vector<double> weights;
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      const double x = double(g.reversed ? nU - 1 - i : i) / (nU - 1), y = double(j) / (nV - 1);
      poles(i, j) = QelMathPoint(
          g.origin + g.size * (x + Uniform(random, -0.03, 0.03)),
          g.origin + g.size * (y + Uniform(random, -0.03, 0.03)),
          g.origin + g.size * (0.15 * std::sin(2.1 * x + 1.3 * y) + Uniform(random, -0.02, 0.02)));
      weights.push_back(g.rational ? Uniform(random, 0.75, 1.25) : 1.0);
    }
  }
  const auto knots = [&](int arcs, int degree) {
    std::vector<double> values{0.7};
    for (int a = 0; a < arcs; ++a) values.push_back(values.back() + Uniform(random, 0.6, 1.4));
    for (double& t : values) t = 0.7 + 3 * (t - 0.7) / (values.back() - 0.7);
    return QelKnotVector::CreateClamped(degree, values, 1);
  };
  return model.CreateNurbsSurface(knots(g.arcsU, g.degreeU), knots(g.arcsV, g.degreeV), g.rational,
                                  poles, weights.data());
}

// Offsets of generated patches: degrees 2 to 5, uneven knots, rational or not, reversed, far from
// the origin, at model scales 1e-3, 1 and 1e3, both signs, constant and bilinear laws, both paths,
// knots kept or not, sub-domains. The result spans the limits asked; no figure lies below the gap
// to S + d N measured here; and a success is within its tolerance, at equal parameters and from
// each point's nearest point on the patch.
TEST_F(OffsetSurfaceTest, GeneratedOffsetsKeepTheirFigures) {
  std::mt19937 random(69);
  for (int row = 0; row < 36; ++row) {
    const GeneratedOffset g(random);
    SCOPED_TRACE(testing::Message()
                 << "row " << row << ": degrees " << g.degreeU << "x" << g.degreeV << ", arcs "
                 << g.arcsU << "x" << g.arcsV << ", rational " << g.rational << ", reversed "
                 << g.reversed << ", scale " << g.scale << ", origin " << g.origin << ", mode "
                 << int(g.mode) << ", kept knots " << g.keepKnots << ", sub-domain " << g.sub);
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(g.scale)));
    QelNurbsSurface* patch = GeneratedPatch(*model, g, random);
    QelSurLimits limits = patch->GetLimits();
    if (g.sub) limits = QelSurLimits(1.2, 0.97, 3.01, 3.43);

    double corners[4] = {g.corners[0], g.corners[1], g.corners[2], g.corners[3]};
    std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(
        model.get(), patch, corners, g.tolerance, g.keepKnots, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(g.mode);
    op->SetLimits(limits);
    op->SetOffsets(corners);
    op->Run();
    const QelNurbsSurface* result = op->GetSurface();
    ASSERT_TRUE(result);
    const QelSurLimits& range = result->GetLimits();
    EXPECT_EQ(range.GetULow(), limits.GetULow());
    EXPECT_EQ(range.GetUHigh(), limits.GetUHigh());
    EXPECT_EQ(range.GetVLow(), limits.GetVLow());
    EXPECT_EQ(range.GetVHigh(), limits.GetVHigh());
    const double gap = GapToOffset(*patch, *result, corners, limits, 24);
    EXPECT_LE(gap, op->GetMaxDeviation());
    if (op->GetMaxDeviation() > g.tolerance) continue;  // a miss, told by its figure
    EXPECT_LE(gap, g.tolerance);
    ExpectNearestAtTheOffset(*model, patch, *result, corners, limits, g.tolerance);
  }
}

// Ordinary offsets of surfaces of many arcs on the approximation path: a gentle rational bicubic
// wave on uneven knots, 1e4 from the origin, reversed or not, offset well inside its radius of
// curvature, at degrees up to 3, within a tolerance that its own knots miss. Its first grid may
// already be checked at more samples than the cap on checks that stops folded offsets: the fit must
// still cut, and meet the tolerance, at S + d N measured here, as it did before the cap.
TEST_F(OffsetSurfaceTest, AnOffsetOfManyArcsMeetsItsToleranceUnderTheCapOnChecks) {
  struct Row {
    int arcsU, arcsV;
    bool reversed;
  };
  std::mt19937 random(87);
  for (const Row row : {Row{60, 60, false}, Row{100, 100, true}}) {
    const int nU = row.arcsU + 3, nV = row.arcsV + 3;
    QelMathGridOfPoints poles(nU, nV);
    std::vector<double> weights;
    for (int i = 0; i < nU; ++i) {
      for (int j = 0; j < nV; ++j) {
        const double x = double(row.reversed ? nU - 1 - i : i) / (nU - 1), y = double(j) / (nV - 1);
        poles(i, j) = QelMathPoint(1e4 + 40 * x, 1e4 + 30 * y,
                                   1e4 + 2 * std::sin(9 * x + 2 * y) * std::cos(7 * y));
        weights.push_back(Uniform(random, 0.9, 1.1));
      }
    }
    const auto knots = [&](int arcs) {
      std::vector<double> values{0};
      for (int a = 0; a < arcs; ++a) values.push_back(values.back() + Uniform(random, 0.6, 1.4));
      return QelKnotVector::CreateClamped(3, values, 1);
    };
    QelNurbsSurface* patch = factory->CreateNurbsSurface(knots(row.arcsU), knots(row.arcsV), true,
                                                         poles, weights.data());
    const double corners[4] = {0.5, 0.5, 0.5, 0.5}, tolerance = 1e-3;
    for (const int level :
         {QelVyrVersionLevel_Offset_ApproximationChecksCapped - 1, int(kQelCurrentLevel)}) {
      SCOPED_TRACE(testing::Message()
                   << row.arcsU << " x " << row.arcsV << " arcs, level " << level);
      std::unique_ptr<QelFrFOffsetSur> op(
          QelCreateFrFOffsetSur(factory, patch, corners, tolerance, 0, QelSkillAdvanced));
      op->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      op->SetApproximationMode(1);
      op->SetMaxDegrees(3, 3);
      op->Run();
      const QelNurbsSurface* result = op->GetSurface();
      ASSERT_TRUE(result);
      const int poleCount = result->GetKnotVectorU()->GetNumberOfControlPoints() *
                            result->GetKnotVectorV()->GetNumberOfControlPoints();
      EXPECT_GT(poleCount, nU * nV);  // its own knots missed: the fit cut
      const double gap = GapToOffset(*patch, *result, corners, patch->GetLimits(), 160);
      EXPECT_LE(gap, op->GetMaxDeviation());
      EXPECT_LE(op->GetMaxDeviation(), tolerance);
      std::printf("%d x %d arcs, level %d: %d x %d poles of degree %d, gap %.3g, deviation %.3g\n",
                  row.arcsU, row.arcsV, level, result->GetKnotVectorU()->GetNumberOfControlPoints(),
                  result->GetKnotVectorV()->GetNumberOfControlPoints(),
                  result->GetKnotVectorU()->GetDegree(), gap, op->GetMaxDeviation());
    }
  }
}

/// The rounding of the offset's values as the platform's fits judge it: 256 units of the last
/// place of the largest coordinate of S + d N on an even grid of (n + 1) x (n + 1) parameters of
/// the limits, N from the surface's own derivatives.
double RoundingOfOffsetValues(const QelSurface& surface, const double corners[4],
                              const QelSurLimits& limits, int n = 8) {
  double largest = 0;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), double(i) / n);
      const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), double(j) / n);
      QelMathVector s[3];
      surface.EvalPartials(QelSurParam(u, v), 1, s);
      const double s1 = (u - limits.GetULow()) / (limits.GetUHigh() - limits.GetULow());
      const double t1 = (v - limits.GetVLow()) / (limits.GetVHigh() - limits.GetVLow());
      const double d = (1 - s1) * (1 - t1) * corners[0] + s1 * (1 - t1) * corners[1] +
                       (1 - s1) * t1 * corners[2] + s1 * t1 * corners[3];
      const QelMathVector point = s[0] + s[1].Cross(s[2]).Normalized() * d;
      largest = std::max({largest, std::abs(point[0]), std::abs(point[1]), std::abs(point[2])});
    }
  }
  return 256 * std::numeric_limits<double>::epsilon() * largest;
}

// Offsets of generated patches (degrees 2 to 5, uneven knots, rational or not, reversed, far from
// the origin, sizes 1e-2 to 1e4) in factories of their own scale down to a millionth of it, where
// the noise length of the factory, the least tolerance it takes, lies below the rounding of the
// values, within 1e-2 of the size, four times that rounding and a third of it, on both paths. A
// tolerance below the rounding is refused at once, naming the tolerance, and no result is made;
// the level before answered it, with a figure no lower than its gap. A tolerance above it is
// answered: no figure lies below the gap to S + d N measured here, and a success is within its
// tolerance.
TEST_F(OffsetSurfaceTest, ATolerancePastTheRoundingOfItsValuesIsRefused) {
  const short former = QelVyrVersionLevel_Offset_ToleranceAboveValuesRounding - 1;
  std::mt19937 random(87);
  const double shrink[] = {1, 1e-3, 1e-6};
  int refused = 0, answered = 0;
  for (int row = 0; row < 12; ++row) {
    const GeneratedOffset g(random);
    const double factoryScale = g.scale * shrink[Choice(random, 3)];
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(factoryScale)));
    QelNurbsSurface* patch = GeneratedPatch(*model, g, random);
    const QelSurLimits limits = patch->GetLimits();
    const double rounding = RoundingOfOffsetValues(*patch, g.corners, limits);
    // The measure's own rounding, far below the fits'.
    const double slack = rounding / 16;
    for (const double tolerance : {1e-2 * g.size, 4 * rounding, rounding / 3}) {
      SCOPED_TRACE(testing::Message()
                   << "row " << row << ": degrees " << g.degreeU << "x" << g.degreeV << ", arcs "
                   << g.arcsU << "x" << g.arcsV << ", rational " << g.rational << ", reversed "
                   << g.reversed << ", size " << g.size << ", factory scale " << factoryScale
                   << ", origin " << g.origin << ", mode " << int(g.mode) << ", tolerance "
                   << tolerance << ", rounding " << rounding);
      if (tolerance < model->GetTolerance()->GetNoiseLength()) {
        EXPECT_THROW(QelCreateFrFOffsetSur(model.get(), patch, g.corners, tolerance, g.keepKnots,
                                           QelSkillAdvanced),
                     QelFrFOpeInputError);
        continue;
      }
      const bool below = tolerance < rounding;
      for (const short level : {kQelCurrentLevel, former}) {
        if (level == former && !below) continue;
        std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(
            model.get(), patch, g.corners, tolerance, g.keepKnots, QelSkillAdvanced));
        op->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
        op->SetApproximationMode(g.mode);
        if (below && level != former) {
          const std::clock_t start = std::clock();
          const std::string named = RefusedArgument([&] { op->Run(); });
          EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 0.01 * kSanitiserAllowance);
          EXPECT_EQ(named, "tolerance");
          EXPECT_EQ(op->GetSurface(), nullptr);
          ++refused;
          continue;
        }
        op->Run();
        const QelNurbsSurface* result = op->GetSurface();
        ASSERT_TRUE(result);
        const double gap = GapToOffset(*patch, *result, g.corners, limits, 24);
        EXPECT_LE(gap, op->GetMaxDeviation() + slack) << level;
        if (op->GetMaxDeviation() <= tolerance) {
          EXPECT_LE(gap, tolerance + slack) << level;
        }
        ++answered;
      }
    }
  }
  // Every kind of run was met.
  EXPECT_GE(refused, 6);
  EXPECT_GE(answered, 12);
}

// A run refused after a success gives no result and no deviation, on both paths: the former
// surface stays in the factory, the caller's, but the operator no longer answers it. The quarter
// cylinder of radius 40 at scale 1e-6, whose values round to some 2e-12, is offset within 1e-3,
// then asked 1e-15, which the setter takes (the noise length lies below it) and the run refuses.
TEST_F(OffsetSurfaceTest, ARefusedRunAfterASuccessGivesNoResult) {
  QelGeoFactoryPtr model(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-6)));
  QelMathGridOfPoints poles(3, 2);
  const double xy[3][2] = {{40, 0}, {40, 40}, {0, 40}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      poles.SetPoint(QelMathPoint(xy[i][0] + 7, xy[i][1] - 3, 30.0 * j + 5), i, j);
  const double w = std::sqrt(0.5);
  const double weights[] = {1, 1, w, w, 1, 1};
  QelNurbsSurface* cylinder =
      model->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0, 1),
                                QelKnotVector::CreateOneArc(1, 0, 1), true, poles, weights);
  const double corners[4] = {1.5, 1.5, 1.5, 1.5};
  for (const unsigned char mode : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "mode " << int(mode));
    std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(model.get(), cylinder, corners, 1e-3, 0, QelSkillAdvanced));
    op->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(kQelCurrentLevel));
    op->SetApproximationMode(mode);
    op->Run();
    QelNurbsSurface* first = op->GetSurface();
    ASSERT_TRUE(first);
    // The first result is an offset: radius 41.5 about the axis through (7, -3).
    const QelMathPoint middle = first->EvalPoint(QelSurParam(0.5, 0.5));
    EXPECT_NEAR(std::hypot(middle[0] - 7, middle[1] + 3), 41.5, 1e-3);
    EXPECT_GT(op->GetMaxDeviation(), 0);

    op->SetTolerance(1e-15);
    EXPECT_EQ(RefusedArgument([&] { op->Run(); }), "tolerance");
    EXPECT_EQ(op->GetSurface(), nullptr);
    EXPECT_EQ(op->GetMaxDeviation(), 0);
    // The former result is untouched, still the caller's.
    EXPECT_EQ(first->EvalPoint(QelSurParam(0.5, 0.5)), middle);
    model->Remove(first);
  }
}

// Patches of many arcs whose largest values lie between even parameters of the limits: a pole
// pulled far along z inside the first arcs, and a heavy weight on a pole pulled out a little less.
// The rounding of the values is that of their largest coordinate wherever it lies, here read
// densely: a tolerance below it is refused on both paths, though an even 5 x 5 grid of the limits
// reads values that round to less than that tolerance.
TEST_F(OffsetSurfaceTest, TheRoundingOfTheValuesSeesAFarPoleOrAHeavyWeightBetweenEvenParameters) {
  QelGeoFactoryPtr model(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-3)));
  const struct {
    const char* name;
    int i, j;
    double height, weight;
  } rows[] = {{"far pole", 2, 6, 4e4, 1}, {"heavy weight", 2, 6, 5e3, 8}};
  for (const auto& row : rows) {
    constexpr int kPolesU = 11, kPolesV = 9;
    QelMathGridOfPoints poles(kPolesU, kPolesV);
    std::vector<double> weights(kPolesU * kPolesV, 1.0);
    for (int i = 0; i < kPolesU; ++i)
      for (int j = 0; j < kPolesV; ++j)
        poles(i, j) = QelMathPoint(1.3 * i + 0.1 * j, 1.1 * j, 0.4 * std::sin(0.9 * i + 0.7 * j));
    poles(row.i, row.j) = QelMathPoint(poles(row.i, row.j)[0], poles(row.i, row.j)[1], row.height);
    weights[row.i * kPolesV + row.j] = row.weight;
    QelNurbsSurface* patch = model->CreateNurbsSurface(
        QelKnotVector::CreateClamped(
            3, std::vector<double>{0, 0.7, 1.3, 2.2, 2.8, 3.9, 4.4, 5.6, 6.1}, 1),
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.9, 1.4, 2.6, 3.1, 4.2, 5}, 1),
        row.weight != 1, poles, weights.data());
    const double corners[4] = {0.5, 0.5, 0.5, 0.5};
    const QelSurLimits limits = patch->GetLimits();
    const double rounding = RoundingOfOffsetValues(*patch, corners, limits, 240);
    const double evenGrid = RoundingOfOffsetValues(*patch, corners, limits, 4);
    const double tolerance = std::sqrt(rounding * evenGrid);
    SCOPED_TRACE(testing::Message() << row.name << ": rounding " << rounding << ", on 5 x 5 "
                                    << evenGrid << ", tolerance " << tolerance);
    ASSERT_GT(rounding, 1.5 * evenGrid);
    for (const unsigned char mode : {0, 2}) {
      std::unique_ptr<QelFrFOffsetSur> op(
          QelCreateFrFOffsetSur(model.get(), patch, corners, tolerance, 0, QelSkillAdvanced));
      op->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(kQelCurrentLevel));
      op->SetApproximationMode(mode);
      std::string named;
      try {
        op->Run();
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), 0x20008u);
        named = error.GetParameter(1);
      }
      EXPECT_EQ(named, "tolerance") << int(mode);
      EXPECT_EQ(op->GetSurface(), nullptr);
    }
  }
}

// Offsets of the shared family surfaces (several arcs of uneven knots, rational or not, reversed,
// sizes 1e-3 to 1e3, up to 1e6 from the origin and in turned frames) by 5 % of the size either
// way and by a bilinear law, on the default path on their own knots and on the approximation path
// free to cut arcs: no figure lies below the gap to S + d N, and a success is within its
// tolerance. (Measured: every approximation succeeds, within 0.77 of the tolerance; on their own
// knots most rows miss it at degree 11, and say so.)
TEST_F(OffsetSurfaceTest, FamilyOffsetsKeepTheirFigures) {
  for (const test::FamilyRow& row : test::EveryFamilyRow()) {
    for (const unsigned char mode : {0, 1}) {
      for (const double sign : {1.0, -1.0}) {
        for (const bool bilinear : {false, true}) {
          SCOPED_TRACE(row.Name() + " mode " + std::to_string(int(mode)) + " sign " +
                       std::to_string(sign) + (bilinear ? " bilinear" : ""));
          QelGeoFactoryPtr model(
              VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
          QelNurbsSurface* patch = test::FamilySurface(*model, row);
          const double d = 0.05 * sign * row.size;
          const double corners[4] = {d, bilinear ? 0.6 * d : d, bilinear ? 1.3 * d : d, d};
          const double tolerance = 1e-4 * row.size;
          std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(
              model.get(), patch, corners, tolerance, mode == 0 ? 1 : 0, QelSkillAdvanced));
          op->SetSoftwareConfiguration(config);
          op->SetApproximationMode(mode);
          op->Run();
          const QelNurbsSurface* result = op->GetSurface();
          ASSERT_TRUE(result);
          const double gap = GapToOffset(*patch, *result, corners, patch->GetLimits(), 60);
          EXPECT_LE(gap, op->GetMaxDeviation());
          if (op->GetMaxDeviation() <= tolerance) {
            EXPECT_LE(gap, tolerance);
          }
        }
      }
    }
  }
}

/// A pole of the 5 x 5 zigzag net moved.
struct FoldMove {
  int pole;  // i * 5 + j, before the reversal
  QelMathVector by;
};

/// One folded offset: the inner knots, where and how large the patch is, the offset and its
/// tolerance, the poles moved.
struct FoldRow {
  double knotU, knotV, origin, size, factoryScale, offset, tolerance;
  bool rational, reversed;
  std::vector<FoldMove> moves;
  bool success;  // known to be reached: the fuzzer's rows
};

/// The fuzzer's two rows: 1e4 out, offset -4.92 beyond a radius of curvature of 0.12.
std::vector<FoldRow> FuzzerFoldRows() {
  const double d = -4.9154955039753929;
  return {
      {0.56400676925947191,
       0.35397336835525689,
       1e4,
       1,
       1,
       d,
       1e-3,
       true,
       false,
       {{0, {-8, 0, 0}}, {1, {0, -8, 0}}, {6, {-8, 0, 0}}, {10, {0, -8, 0}}},
       true},
      {0.56400676925947191,
       0.35397336835525689,
       1e4,
       1,
       1,
       d,
       1e-3,
       true,
       true,
       {{20, {-11.125, 0, 0}}, {5, {0, -3.125, 0}}},
       true},
  };
}

/// Ten rows drawn at random: knots, scales, places, offsets, tolerances and one to three moves.
std::vector<FoldRow> RandomFoldRows(std::mt19937& random) {
  const double scales[] = {1e-3, 0.1, 1, 10}, origins[] = {1e4, 1e5, 1e6};
  const double tolerances[] = {1e-2, 1e-3, 1e-4, 1e-5, 1e-6};
  std::vector<FoldRow> rows;
  for (int k = 0; k < 10; ++k) {
    FoldRow row{Uniform(random, 0.3, 0.7),
                Uniform(random, 0.6, 1.4),
                0,
                1,
                scales[Choice(random, 4)],
                0,
                0,
                bool(Choice(random, 2)),
                bool(Choice(random, 2)),
                {},
                false};
    if (Choice(random, 2)) row.size = row.factoryScale;
    row.origin = origins[Choice(random, 3)] * row.size;
    row.offset = Uniform(random, -5, 5) * row.size;
    row.tolerance = tolerances[Choice(random, 5)] * row.size;
    for (int m = 1 + Choice(random, 3); m > 0; --m) {
      const int axis = Choice(random, 3);
      const double by = Uniform(random, -24, 24);
      row.moves.push_back({Choice(random, 25), QelMathVector(axis == 0 ? by : 0, axis == 1 ? by : 0,
                                                             axis == 2 ? by : 0)});
    }
    rows.push_back(row);
  }
  return rows;
}

/// The bicubic patch of the row in the model: the zigzag net with its moves, placed and sized,
/// reversed along u and weighted on its inner poles where asked.
QelNurbsSurface* FoldedPatch(QelGeoFactory& model, const FoldRow& row) {
  static const double inner[] = {1.1805423957001107, 1.0854730490529689,  0.88011894343850439,
                                 1.1913168653210509, 0.86139133756671349, 0.91163479336930242,
                                 1.1826252391989385, 1.0394457928901069,  1.2144538898211148};
  std::vector<QelMathPoint> net(25);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) net[i * 5 + j] = QelMathPoint(10 * i, 7.5 * j, 1.5 * ((i + j) % 2));
  for (const FoldMove& move : row.moves) net[move.pole] = net[move.pole] + move.by;
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights(25, 1.0);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const int from = (row.reversed ? 4 - i : i) * 5 + j;
      poles(i, j) = QelMathPoint(QelMathVector(row.origin, -row.origin, row.origin) +
                                 QelMathVector(net[from]) * row.size);
      const int a = from / 5, b = from % 5;
      if (row.rational && a % 4 && b % 4) weights[i * 5 + j] = inner[(a - 1) * 3 + (b - 1)];
    }
  }
  const double knotU = row.reversed ? 1 - row.knotU : row.knotU;
  return model.CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, knotU, 1}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, row.knotV, 2}, 1), row.rational, poles,
      weights.data());
}

// The bicubic patch of 5 x 5 poles on a zigzag net (x 10 i, y 7.5 j, z 1.5 on alternate poles) with
// some poles moved: where a moved pole bends it tighter than the offset distance, the offset folds
// over itself there, a narrow feature along a border. Uneven knots, rational or not, reversed along
// u, 1e4 to 1e6 from the origin, at model sizes and factory scales of 1e-3 to 10, tolerances of
// 1e-2 to 1e-6 of the size. On the approximation path a success lies within its tolerance at equal
// parameters, no figure lies below the gap, and the whole family takes a bounded processor time.
// The first two rows are the fuzzer's: 1e4 out, offset -4.92 beyond a radius of curvature of 0.12,
// tolerance 1e-3; on arcs cut only where they miss most they answer with some 30 x 45 poles, where
// cutting every row that missed took 94 x 101 in 7 s.
TEST_F(OffsetSurfaceTest, FoldedOffsetsOfMovedPolesAnswerWithinTheirFiguresInBoundedTime) {
  std::vector<FoldRow> rows = FuzzerFoldRows();
  std::mt19937 random(68);
  for (const FoldRow& row : RandomFoldRows(random)) rows.push_back(row);

  double seconds = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const FoldRow& row = rows[r];
    SCOPED_TRACE(testing::Message()
                 << "row " << r << ": scale " << row.factoryScale << ", size " << row.size
                 << ", origin " << row.origin << ", rational " << row.rational << ", reversed "
                 << row.reversed << ", offset " << row.offset << ", tolerance " << row.tolerance);
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.factoryScale)));
    QelNurbsSurface* patch = FoldedPatch(*model, row);
    const double corners[4] = {row.offset, row.offset, row.offset, row.offset};

    const std::clock_t start = std::clock();
    std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(model.get(), patch, corners, row.tolerance, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(1);
    op->Run();
    seconds += double(std::clock() - start) / CLOCKS_PER_SEC;
    const QelNurbsSurface* result = op->GetSurface();
    ASSERT_TRUE(result);
    const double gap = GapToOffset(*patch, *result, corners, patch->GetLimits(), 48);
    EXPECT_LE(gap, op->GetMaxDeviation());
    if (row.success) {
      EXPECT_LE(op->GetMaxDeviation(), row.tolerance);
      EXPECT_LE(result->GetKnotVectorU()->GetNumberOfControlPoints(), 48);
      EXPECT_LE(result->GetKnotVectorV()->GetNumberOfControlPoints(), 64);
    }
    if (op->GetMaxDeviation() <= row.tolerance) {
      EXPECT_LE(gap, row.tolerance);
    }
  }
  // Processor time, so that a loaded machine does not fail it; enough for the sanitisers.
  EXPECT_LT(seconds, 60);
}

/// Pulls a corner pole of a fold row back past its neighbours along the border, so that the
/// border runs back on itself, and moves the pole beside it across.
void PullBorderPoleBack(FoldRow& row, std::mt19937& random) {
  const int corner = 5 * 4 * Choice(random, 2) + 4 * Choice(random, 2);
  const double inward = corner >= 20 ? 1 : -1;
  row.moves.push_back({corner, QelMathVector(inward * Uniform(random, 12, 30), 0, 0)});
  row.moves.push_back(
      {corner + (corner % 5 == 0 ? 1 : -1), QelMathVector(0, Uniform(random, -1, 1), 0)});
}

// The approximation path reports the bound of the surface approximation, which climbs the peaks of
// its distance between its samples. Offsets of generated patches (degrees 2 to 5, uneven knots,
// rational or not, reversed, far out, scales 1e-3 to 1e3, bilinear laws, knots kept or not) and of
// folded ones (offset beyond the radius of curvature, a border pole pulled back past its
// neighbours so that the border runs back on itself, crests slanting across the parameters towards
// the borders) are measured on an even grid of 121 x 121 parameters: no gap found there lies above
// the figure. At the level before, three sweeps of each climb stopped short on such crests (62.15
// reported for 62.70 on the grid at scale 10, offset by -45.8).
TEST_F(OffsetSurfaceTest, TheApproximationPathIsNeverReportedBelowTheGapOnAFineGrid) {
  const auto measure = [&](QelGeoFactory& model, QelNurbsSurface* patch, const double corners[4],
                           double tolerance, int keepKnots) {
    std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(&model, patch, corners, tolerance, keepKnots, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(1);
    op->Run();
    const QelNurbsSurface* result = op->GetSurface();
    ASSERT_TRUE(result);
    EXPECT_LE(GapToOffset(*patch, *result, corners, patch->GetLimits(), 120),
              op->GetMaxDeviation());
  };

  std::mt19937 random(70);
  for (int row = 0; row < 24; ++row) {
    const GeneratedOffset g(random);
    SCOPED_TRACE(testing::Message() << "generated row " << row << ": degrees " << g.degreeU << "x"
                                    << g.degreeV << ", rational " << g.rational << ", reversed "
                                    << g.reversed << ", scale " << g.scale);
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(g.scale)));
    QelNurbsSurface* patch = GeneratedPatch(*model, g, random);
    measure(*model, patch, g.corners, g.tolerance, g.keepKnots);
  }
  std::mt19937 folds(71);
  for (int draw = 0; draw < 6; ++draw) {
    for (FoldRow row : RandomFoldRows(folds)) {
      PullBorderPoleBack(row, folds);
      SCOPED_TRACE(testing::Message()
                   << "folded, draw " << draw << ": scale " << row.factoryScale << ", offset "
                   << row.offset << ", reversed " << row.reversed);
      QelGeoFactoryPtr model(
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.factoryScale)));
      QelNurbsSurface* patch = FoldedPatch(*model, row);
      const double corners[4] = {row.offset, row.offset, row.offset, row.offset};
      measure(*model, patch, corners, std::max(row.tolerance, 1e-4 * row.size), draw % 2);
    }
  }
}

/// The poles of a surface summed with weights that tell rows and columns apart: equal sums of two
/// results of one fit say that they are the same result, not only alike.
double PoleFingerprint(const QelNurbsSurface& surface) {
  const QelMathGridOfPoints& poles = surface.GetControlPoints();
  double sum = 0;
  for (int i = 0; i < surface.GetNumberOfControlPointsU(); ++i) {
    for (int j = 0; j < surface.GetNumberOfControlPointsV(); ++j) {
      sum += poles(i, j).GetX() * (i + 1) + poles(i, j).GetY() * (j + 1) + poles(i, j).GetZ();
    }
  }
  return sum;
}

// Folded offsets on the approximation path, drawn as above, whose climbs along u and v run out of
// their sweeps on a crest slanting across the parameters while it still rises. At the level before,
// the peak taken there was below the gap found on an even grid of 1001 x 1001 parameters (8.433 for
// 8.437, and 4.836 for 4.837; the figure's margin of 2 % kept it above); the climb now goes on
// along the diagonals and reaches beyond the grid's. The surfaces are the same at both levels.
TEST_F(OffsetSurfaceTest, AClimbThatRunsOutGoesOnToTheTopOfItsPeak) {
  const short levels[] = {GetKqfVyrLevel(),
                          QelVyrVersionLevel_ApproxSurface_UnfinishedClimbsGoOn - 1};
  int under[] = {0, 0};
  std::mt19937 folds(71);
  int drawn = 0;
  for (int draw = 0; draw < 20; ++draw) {
    for (FoldRow row : RandomFoldRows(folds)) {
      PullBorderPoleBack(row, folds);
      if (++drawn != 116 && drawn != 195) continue;
      SCOPED_TRACE(testing::Message() << "folded row " << drawn);
      QelGeoFactoryPtr model(
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.factoryScale)));
      QelNurbsSurface* patch = FoldedPatch(*model, row);
      const double corners[4] = {row.offset, row.offset, row.offset, row.offset};
      double fingerprints[2];
      for (int l = 0; l < 2; ++l) {
        std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(
            model.get(), patch, corners, std::max(row.tolerance, 1e-4 * row.size), draw % 2,
            QelSkillAdvanced));
        op->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(levels[l]));
        op->SetApproximationMode(1);
        op->Run();
        const QelNurbsSurface* result = op->GetSurface();
        ASSERT_TRUE(result);
        fingerprints[l] = PoleFingerprint(*result);
        const double gap = GapToOffset(*patch, *result, corners, patch->GetLimits(), 1000);
        EXPECT_LE(gap, op->GetMaxDeviation());
        if (op->GetMaxDeviation() / analysis::kSurfaceDeviationMargin < gap) ++under[l];
      }
      EXPECT_EQ(fingerprints[0], fingerprints[1]);
    }
  }
  EXPECT_EQ(under[0], 0);
  EXPECT_EQ(under[1], 2) << "the family no longer shows where the former climb stopped short";
}

// A flat fit on one arc of degree 1 beside a target whose gap is a narrow crest through the sample
// (0.5, 0.5), slanting across the parameters at an angle that no diagonal of the climb's box
// follows, and rising along itself to the box's border v = 0.75: the climbs of the level before ran
// out of their 16 sweeps on the crest, below its top. From the level on which the surface
// approximation finds peaks between its samples, they go on to it.
TEST_F(OffsetSurfaceTest, TheGapMeasureClimbsOnWhereItsSweepsRunOut) {
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) poles.SetPoint(QelMathPoint(i, j, 0), i, j);
  const QelKnotVector line = QelKnotVector::CreateOneArc(1, 0, 1);
  const QelNurbsSurface* flat = factory->CreateNurbsSurface(line, line, false, poles);
  const auto height = [](double u, double v) {
    const double across = (u - 0.5 - 0.37 * (v - 0.5)) / 0.01;
    return (1 + u + 3 * v) * std::exp(-across * across);
  };
  const auto target = [&](double u, double v) { return QelMathPoint(u, v, height(u, v)); };
  // Along the crest, the top within the box about (0.5, 0.5) of its neighbouring samples.
  double top = 0;
  for (int k = 0; k <= 100000; ++k) {
    const double v = 0.25 + 0.5 * k / 100000;
    top = std::max(top, height(0.5 + 0.37 * (v - 0.5), v));
  }
  const double former = LargestGapAtEqualParameters(*flat, target, GapClimbStart::kRidges,
                                                    GapClimbSearches::kAlsoAlongDiagonals);
  const double onward = LargestGapAtEqualParameters(*flat, target, GapClimbStart::kRidges,
                                                    GapClimbSearches::kOnToTheTop);
  EXPECT_LT(former, 0.99 * top);
  EXPECT_NEAR(onward, top, 1e-5 * top);
}

// The default path, on one arc and on the patch's own knots, of the folded offsets above, at the
// levels of the builds shipped before the ridges were climbed and last: each answers the figure
// and the poles of its build, bit for bit. Its measure of the gap shares its sampling, its share of
// the highest sample and its climb with the newer levels, where a mend of theirs would change what
// stored records replay.
TEST_F(OffsetSurfaceTest, AtTheShippedLevelTheDefaultPathAnswersAsItDid) {
  struct Shipped {
    double poles, beforeRidges, lastShipped;  // the fingerprint of the poles, then the figures
  };
  // Row by row of the family: its own knots not kept, then kept. Both builds fit the same poles.
  const Shipped shipped[] = {
      {0x1.6a02b7cb7bfadp+20, 0x1.2402ce03c9f51p+3, 0x1.2402ce03c9f51p+3},
      {0x1.1a2030d627cdfp+22, 0x1.00c229ef0fbc1p+4, 0x1.00c229ef0fc33p+4},
      {0x1.67bcd19861ef3p+20, 0x1.740e12884e9cp+2, 0x1.740e12884e9cp+2},
      {0x1.16e3df3389c3ap+22, 0x1.90afdf7c8bab6p+2, 0x1.90afdf7c8bab6p+2},
      {0x1.b8c92ed4943a9p+23, 0x1.c204afe750c18p-8, 0x1.c204afff19087p-8},
      {0x1.52208e17fe987p+25, 0x1.8ec9cdd4060abp-13, 0x1.8ec9cdd4060abp-13},
      {0x1.1343553a1a036p+27, 0x1.689593233b376p+6, 0x1.6895932343eb5p+6},
      {0x1.a60f51341a7ep+28, 0x1.5f73b6161a2f2p+6, 0x1.5f73b6161a2f2p+6},
      {0x1.6695a24e8879p+20, 0x1.779883208a8f9p+2, 0x1.779883208a8f9p+2},
      {0x1.16abf1e3be93bp+22, 0x1.17a5602828decp+1, 0x1.17a5602828decp+1},
      {0x1.670e8eddee2ffp+20, 0x1.36dcd68c9ac2p+1, 0x1.36dcd68c9ac2p+1},
      {0x1.163e8ce4c8cf6p+22, 0x1.7b65bf6b1d1a8p+0, 0x1.7b65bf6b1d5b1p+0},
      {0x1.c180479a5e5f9p+23, 0x1.49dce91c78dbep-3, 0x1.49dce91d411ddp-3},
      {0x1.5cd23ed6a4ee2p+25, 0x1.9f8a54869e003p-10, 0x1.9f8a54869e003p-10},
      {0x1.12b904d599e79p+27, 0x1.efc59729c4027p-3, 0x1.efc59729c4027p-3},
      {0x1.a4b79750788c3p+28, 0x1.61f9c1add4005p-7, 0x1.61f9c1add4005p-7},
      {0x1.b87facb5c2f02p+23, 0x1.3dd57f534da25p+1, 0x1.3dd57f5352021p+1},
      {0x1.51c19c4a4dafbp+25, 0x1.7aeba504eac8bp+2, 0x1.7aeba504eac8bp+2},
      {0x1.b8851a7bf31bdp+23, 0x1.d383a09bc703ep-5, 0x1.d383a09bc703ep-5},
      {0x1.51a8a58ae8f92p+25, 0x1.c7ffe9ff2956cp-8, 0x1.c7ffe9ff2956cp-8},
      {0x1.b863c96eb5eb1p+23, 0x1.eef33d300bf44p-4, 0x1.eef33d4bab11dp-4},
      {0x1.51c43ce85696ep+25, 0x1.5a539f12df22ep-5, 0x1.5a539f1504132p-5},
      {0x1.6821fa6dcf9a7p+20, 0x1.775235ca37d84p+3, 0x1.775235ca37d84p+3},
      {0x1.16c052a9bad37p+22, 0x1.24e67c51d99c8p+3, 0x1.24e67c51d9ed4p+3},
  };
  std::vector<FoldRow> rows = FuzzerFoldRows();
  std::mt19937 random(68);
  for (const FoldRow& row : RandomFoldRows(random)) rows.push_back(row);
  ASSERT_EQ(std::size(shipped), 2 * rows.size());

  const std::pair<short, double Shipped::*> levels[] = {
      {QelVyrVersionLevel_Offset_GapClimbedAlongRidges - 1, &Shipped::beforeRidges},
      {QelVyrVersionLevel_Offset_GapClimbedAlongDiagonals - 1, &Shipped::lastShipped}};
  for (const auto& [level, figure] : levels) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const FoldRow& row = rows[r];
      QelGeoFactoryPtr model(
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.factoryScale)));
      QelNurbsSurface* patch = FoldedPatch(*model, row);
      for (const int keepKnots : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << "level " << level << ", row " << r << ", knots kept " << keepKnots);
        std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(
            model.get(), patch, row.offset, row.tolerance, keepKnots, QelSkillAdvanced));
        op->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
        op->Run();
        ASSERT_TRUE(op->GetSurface());
        const Shipped& expected = shipped[2 * r + keepKnots];
        EXPECT_EQ(op->GetMaxDeviation(), expected.*figure);
        EXPECT_EQ(PoleFingerprint(*op->GetSurface()), expected.poles);
      }
    }
  }
}

/// A zigzag patch of 5 x 5 poles (x 10 i, y 7.5 j, z 1.5 on alternate poles, each lifted up to
/// 0.5) and its offset: case `c` of the family that seed 1 draws in turn, rational on odd cases,
/// reversed along u and 1e4 from the origin on alternate pairs and fours, none to two corner poles
/// pulled across, uneven knots, offsets of 0.05 to 4.5 either way within 1e-2 to 1e-6.
struct DrawnOffset {
  QelNurbsSurface* patch;
  double distance, tolerance;
};

DrawnOffset DrawZigzagOffset(QelGeoFactory& model, int c) {
  std::mt19937 random(1);
  const auto uniform = [&](double low, double high) { return Uniform(random, low, high); };
  for (int k = 0;; ++k) {
    const bool rational = k % 2, reversed = (k / 2) % 2;
    const double origin = (k / 4) % 2 ? 1e4 : 0;
    QelMathGridOfPoints poles(5, 5);
    std::vector<double> weights;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        const int along = reversed ? 4 - i : i;
        const double lift = uniform(-0.5, 0.5);
        poles(i, j) = QelMathPoint(origin + 40 - 10 * along, origin + 7.5 * j,
                                   1.5 * ((along + j) % 2) + lift);
        weights.push_back(rational && i % 4 && j % 4 ? uniform(0.8, 1.25) : 1.0);
      }
    }
    for (int pull = 0; pull < k % 3; ++pull) {
      const int i = random() % 2 ? 4 : 0;
      const int j = random() % 2 ? 4 : 0;
      const double x = uniform(-30, 30);
      const double y = uniform(-15, 15);
      poles(i, j) = poles(i, j) + QelMathVector(x, y, 0);
    }
    const double knotU = uniform(0.2, 0.8), knotV = uniform(0.2, 1.8);
    const double distances[] = {0.05, 0.5, 2, 4.5}, tolerances[] = {1e-2, 1e-3, 1e-4, 1e-6};
    const double distance = distances[random() % 4];
    const double side = random() % 2 ? 1 : -1;
    const double tolerance = tolerances[random() % 4];
    if (k < c) continue;
    QelNurbsSurface* patch = model.CreateNurbsSurface(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, reversed ? 1 - knotU : knotU, 1}, 1),
        QelKnotVector::CreateClamped(3, std::vector<double>{0, knotV, 2}, 1), rational, poles,
        rational ? weights.data() : nullptr);
    return {patch, side * distance, tolerance};
  }
}

// The default path's measure climbs, from its level on, from each top along u and v along the
// diagonals of the climb's box too. On the drawn offset 112 (a polynomial patch with one corner
// pole pulled across, offset by -4.5 within 1e-6), whose gap tops on a crest slanted across
// (u, v), the level before read 5.5 % below the largest gap of a 400 x 400 grid at equal
// parameters; now 3.0 %. (Of the first 384 drawn, 13 read below that grid's gap, by up to 5.5 %;
// now 3, by up to 3.0 %.) On the folded offsets above the figure is never below the former one.
TEST_F(OffsetSurfaceTest, ASlantedCrestOfTheGapIsClimbedAlongTheDiagonals) {
  const short former = QelVyrVersionLevel_Offset_GapClimbedAlongDiagonals - 1;
  const auto figure = [](QelGeoFactory& model, QelNurbsSurface* patch, double distance,
                         double tolerance, int keepKnots, short level) {
    std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(&model, patch, distance, tolerance, keepKnots, QelSkillAdvanced));
    op->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    op->Run();
    return std::pair(op->GetMaxDeviation(), PoleFingerprint(*op->GetSurface()));
  };
  {
    QelGeoFactoryPtr model(VyrCreateRootContainer("QelGeoFactory", 3));
    const DrawnOffset drawn = DrawZigzagOffset(*model, 112);
    std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(
        model.get(), drawn.patch, drawn.distance, drawn.tolerance, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->Run();
    const double corners[4] = {drawn.distance, drawn.distance, drawn.distance, drawn.distance};
    const double gap =
        GapToOffset(*drawn.patch, *op->GetSurface(), corners, drawn.patch->GetLimits(), 400);
    const auto [before, poles] =
        figure(*model, drawn.patch, drawn.distance, drawn.tolerance, 0, former);
    EXPECT_EQ(poles, PoleFingerprint(*op->GetSurface())) << "the same fit, measured otherwise";
    EXPECT_GT(gap - before, 0.05 * gap);
    EXPECT_LT(gap - op->GetMaxDeviation(), 0.035 * gap);
  }
  std::vector<FoldRow> rows = FuzzerFoldRows();
  std::mt19937 random(68);
  for (const FoldRow& row : RandomFoldRows(random)) rows.push_back(row);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const FoldRow& row = rows[r];
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.factoryScale)));
    QelNurbsSurface* patch = FoldedPatch(*model, row);
    for (const int keepKnots : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "row " << r << ", knots kept " << keepKnots);
      EXPECT_GE(figure(*model, patch, row.offset, row.tolerance, keepKnots, GetKqfVyrLevel()).first,
                figure(*model, patch, row.offset, row.tolerance, keepKnots, former).first);
    }
  }
}

// On a cap whose first row of poles is one point Su x Sv vanishes: the offset there is the apex
// moved along the limit of the normal, not the apex itself.
TEST_F(OffsetSurfaceTest, AnApexIsOffsetAlongTheLimitOfTheNormal) {
  QelMathGridOfPoints poles(4, 5);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 5; ++j) {
      const double r = i / 3.0, a = 0.3 * j;
      poles(i, j) = QelMathPoint(3 * r * std::cos(a), 3 * r * std::sin(a), 1 - 0.5 * r * r);
    }
  }
  QelNurbsSurface* cap = factory->CreateNurbsSurface(
      QelKnotVector::CreateOneArc(3, 0, 1), QelKnotVector::CreateOneArc(4, 0, 1), false, poles);
  const double distance = 0.5, tolerance = 1e-4;
  for (unsigned char mode : {0, 1}) {
    std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(factory, cap, distance, tolerance, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(mode);
    op->Run();
    ASSERT_TRUE(op->GetSurface()) << int(mode);
    EXPECT_LE(op->GetMaxDeviation(), tolerance) << int(mode);
    for (const double v : {0.0, 0.35, 1.0}) {
      QelMathVector s[3];
      cap->EvalPartials(QelSurParam(1e-7, v), 1, s);
      const QelMathPoint apex = cap->EvalPoint(QelSurParam(0, v));
      const QelMathPoint offset = apex + s[1].Cross(s[2]).Normalized() * distance;
      EXPECT_LE((op->GetSurface()->EvalPoint(QelSurParam(0, v)) - offset).Norm(), tolerance)
          << int(mode) << " at v = " << v;
    }
  }
}

TEST_F(OffsetSurfaceTest, TheFirstEvaluationOfTheEquationsIsComputed) {
  QelPlane* plane = Plane(0, 0, 1000, 1000);
  const double law[] = {2, 0.001, 0, 0};
  QelFrFOffsetSurEvaluator evaluator(factory, config, plane, law);
  const QelFrFOffsetEquation x(&evaluator, 0, *factory->GetTolerance());
  const QelFrFOffsetEquation z(&evaluator, 2, *factory->GetTolerance());
  EXPECT_DOUBLE_EQ(x.Eval(1000, 1000), 1000);
  EXPECT_DOUBLE_EQ(z.Eval(1000, 1000), 3);
  EXPECT_EQ(evaluator.GetNumberOfEvaluations(), 1) << "x and z at one place cost one evaluation";
  EXPECT_DOUBLE_EQ(z.EvalFirstDerivX(1000, 1000), 0.001);
  EXPECT_THROW(QelFrFOffsetEquation(&evaluator, 3, *factory->GetTolerance()), QelVyrNullError);
}

// The derivatives of the equations against central differences of the ones below them, on a
// rational wavy patch with uneven knots away from the origin: N_u and N_v need the surface's
// second derivatives, N_uv its third.
TEST_F(OffsetSurfaceTest, TheDerivativesOfTheEquationsAreThoseOfTheirValues) {
  QelMathGridOfPoints poles(5, 4);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      poles(i, j) = QelMathPoint(300 + 10 * i + j, -200 + 8 * j, 50 + 4 * ((i + 2 * j) % 3));
      weights.push_back(1 + 0.1 * ((i * 3 + j) % 4));
    }
  }
  QelNurbsSurface* patch = factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1.7}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 2.5}, 1), true, poles, weights.data());
  const double law[] = {3, -0.5, 0.25, 0.4};
  QelFrFOffsetSurEvaluator evaluator(factory, config, patch, law);
  const double h = 1e-5;
  for (const auto& [u, v] : {std::pair{0.2, 0.7}, std::pair{1.1, 1.9}, std::pair{1.6, 0.1}}) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "(" << u << ", " << v << ") coordinate " << i);
      const auto point = [&](double a, double b) { return evaluator.EvalPoint(a, b, i); };
      const auto alongV = [&](double a, double b) { return evaluator.EvalFirstDerivV(a, b, i); };
      EXPECT_NEAR(evaluator.EvalFirstDerivU(u, v, i), (point(u + h, v) - point(u - h, v)) / (2 * h),
                  1e-5);
      EXPECT_NEAR(evaluator.EvalFirstDerivV(u, v, i), (point(u, v + h) - point(u, v - h)) / (2 * h),
                  1e-5);
      EXPECT_NEAR(evaluator.EvalSecondDerivUV(u, v, i),
                  (alongV(u + h, v) - alongV(u - h, v)) / (2 * h), 1e-4);
    }
  }
}

// The offset of a rational bicubic breaks along the patch's inner knots, which an approximation of
// functions cannot see: the result has them, and lies within the tolerance of S + d N, with N taken
// here from the patch's own derivatives, at equal parameters.
TEST_F(OffsetSurfaceTest, TheApproximationPathBreaksWhereTheSurfaceDoes) {
  const double innerU = 0.43, innerV = 1.37;
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      poles(i, j) = QelMathPoint(1e4 + 10 * i, -1e4 + 7.5 * j, 1e4 + 1.5 * ((i + j) % 2));
      weights.push_back(i % 4 && j % 4 ? 0.8 + 0.1 * ((i + 2 * j) % 5) : 1.0);
    }
  }
  QelNurbsSurface* patch = factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, innerU, 1}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, innerV, 2}, 1), true, poles,
      weights.data());
  const double distance = -3.9, tolerance = 1e-3;
  std::unique_ptr<QelFrFOffsetSur> op(
      QelCreateFrFOffsetSur(factory, patch, distance, tolerance, QelSkillAdvanced));
  op->SetSoftwareConfiguration(config);
  op->SetApproximationMode(1);
  op->Run();
  const QelNurbsSurface* result = op->GetSurface();
  ASSERT_TRUE(result);
  EXPECT_GT(result->GetKnotVectorU()->FindKnot(innerU), 0);
  EXPECT_GT(result->GetKnotVectorV()->FindKnot(innerV), 0);
  double worst = 0;
  for (int i = 0; i <= 30; ++i) {
    for (int j = 0; j <= 30; ++j) {
      const QelSurParam param(i / 30.0, 2 * j / 30.0);
      QelMathVector s[3];
      patch->EvalPartials(param, 1, s);
      const QelMathVector normal = s[1].Cross(s[2]).Normalized();
      const QelMathPoint offset = QelMathPoint() + (s[0] + normal * distance);
      worst = std::max(worst, (result->EvalPoint(param) - offset).Norm());
    }
  }
  EXPECT_LE(worst, tolerance);
}

TEST_F(OffsetSurfaceTest, WhatIsNoNumberOrPastTheModelIsRefusedAtCreation) {
  QelNurbsSurface* cylinder = QuarterCylinder();
  ObjectCountCheck unchanged(factory);
  const double infinite = factory->GetTolerance()->GetInfiniteLength();
  for (const auto& [offset, tolerance] : {std::pair{std::nan(""), 1e-3},
                                          {2 * infinite, 1e-3},
                                          {1.0, std::nan("")},
                                          {1.0, 0.0},
                                          {1.0, -1e-3},
                                          {1.0, 4.9e-324},
                                          {1.0, 1e-10}}) {
    EXPECT_THROW(QelCreateFrFOffsetSur(factory, cylinder, offset, tolerance, QelSkillAdvanced),
                 QelFrFOpeInputError);
  }
  std::unique_ptr<QelFrFOffsetSur> op(
      QelCreateFrFOffsetSur(factory, cylinder, 1.0, 1e-3, QelSkillAdvanced));
  const double corners[4] = {1, 2, std::nan(""), 1};
  EXPECT_THROW(op->SetOffsets(corners), QelFrFOpeInputError);
  for (const double tolerance : {0.0, std::nan(""), HUGE_VAL}) {
    EXPECT_THROW(op->SetTolerance(tolerance), QelFrFOpeInputError) << tolerance;
  }
  for (const QelSurLimits& limits :
       {QelSurLimits(0.5, 0, 0.5, 1), QelSurLimits(0, 0.2, 1, 0.2),
        QelSurLimits(0, std::nan(""), 1, 1), QelSurLimits(0, 0, HUGE_VAL, 1)}) {
    EXPECT_THROW(op->SetLimits(limits), QelFrFOpeInputError);
  }
  EXPECT_THROW(op->SetMaxDegrees(0, 3), QelFrFOpeInputError);
  // The refused settings left the former ones: the run offsets the whole quarter.
  op->Run();
  ASSERT_TRUE(op->GetSurface());
  EXPECT_DOUBLE_EQ(op->GetSurface()->GetLimits().GetUHigh(), 1);
  factory->Remove(op->GetSurface());
}

// The smallest tolerance is the noise length of the model, 1e-9 s, as written: at scale 1e-3 the
// product rounds to 1.0000000000000002e-12, and 1e-12 must still be taken.
TEST_F(OffsetSurfaceTest, TheSmallestToleranceIsTheNoiseLengthAsWritten) {
  QelGeoFactoryPtr small(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-3)));
  QelPlane* plane = small->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  plane->SetLimits(QelSurLimits(0, 0, 0.01, 0.01));
  std::unique_ptr<QelFrFOffsetSur> op(
      QelCreateFrFOffsetSur(small.get(), plane, 1e-3, 1e-12, QelSkillAdvanced));
  EXPECT_THROW(op->SetTolerance(0.999e-12), QelFrFOpeInputError);
  EXPECT_NO_THROW(op->SetTolerance(1e-12));
}

// The approximation path on the surface's own knots, which cap its arcs, over the generated family
// (uneven knots, rational, reversed, far out and turned, sizes 1e-3 to 1e3), inside the radius of
// curvature and beyond it, at the newest level and the one before the degrees rose from the
// surface's own. The degrees of a first fit whose Gauss points alone passed were kept though its
// peaks missed, and the capped arcs could not mend them: of 192 such offsets (by 0.4, -3, 8 and -15
// sizes, within 1e-2 to 1e-5 of the size), 15 that met their tolerance at degree 11 then missed it
// (a quintic offset by 0.4 within 1e-3 told 1.03e-3 at degrees 6 x 3, where 11 x 11 told 8e-6; a
// rational one offset by 8 within 1e-2 lay 1.02e-2 off). The bound is measured at equal
// parameters against the platform's offset surface.
TEST(OffsetSurfaceFamilyTest, OnItsOwnKnotsTheApproximationMeetsWhatTheFormerDegreesMet) {
  const short former = QelVyrVersionLevel_Offset_DegreesRaisedWhileTheyPay - 1;
  for (const test::FamilyRow& row : test::AllFamilyRows()) {
    for (const double distance : {0.4, -15.0}) {
      for (const double tolerance : {1e-2, 1e-3}) {
        SCOPED_TRACE(row.Name() + " " + std::to_string(distance) + " " + std::to_string(tolerance));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelNurbsSurface* surface = test::FamilySurface(*factory, row);
        const QelOffsetSurface* exact = factory->CreateOffsetSurface(surface, distance * row.size);
        bool formerMet = false;
        for (const short level : {former, kQelCurrentLevel}) {
          const std::unique_ptr<QelFrFOffsetSur> offset(
              QelCreateFrFOffsetSur(factory.get(), surface, distance * row.size,
                                    tolerance * row.size, 1, QelSkillAdvanced));
          offset->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
          offset->SetApproximationMode(1);
          offset->Run();
          const QelNurbsSurface* result = offset->GetSurface();
          ASSERT_NE(result, nullptr);
          const double told = offset->GetMaxDeviation() / row.size;
          const double gap =
              test::DistanceAtEqualParameters(*result, *exact, result->GetLimits()) / row.size;
          EXPECT_GE(told, gap * (1 - 1e-9)) << level;
          if (level == former) {
            formerMet = told <= tolerance;
          } else if (formerMet) {
            EXPECT_LE(told, tolerance) << gap;
          }
        }
      }
    }
  }
}

TEST_F(OffsetSurfaceTest, NullInputGivesNoOperator) {
  QelReportCounter reports;
  EXPECT_EQ(QelCreateFrFOffsetSur(factory, nullptr, 1.0, 1e-3), nullptr);
  EXPECT_EQ(QelCreateFrFOffsetSur(nullptr, QuarterCylinder(), 1.0, 1e-3), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
}

}  // namespace
}  // namespace galvorn
