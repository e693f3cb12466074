#include "galvorn/sweep/check/border_transition_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The greatest distance the checker reports between two chains, paired in `mode`.
double ReportedDistance(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        const QelChainRef& first, const QelChainRef& second, int mode) {
  QelBorderTransitionChecker checker(factory, configuration, first.Get(), second.Get());
  checker.SetTransitionCheckingOrder(QelBorderTransitionChecker::kDistance);
  checker.SetCouplingMode(mode);
  checker.Run();
  double value = -7;
  checker.GetDeviation(value);
  return value;
}

class BorderTransitionTest : public GeometryTest {
 protected:
  /// The segment from (u0, v0) to (u1, v1) of a surface's parameters.
  QelPLine* Border(const QelSurface* surface, double u0, double v0, double u1, double v1) {
    return factory->CreatePLine(surface->CreateParam(u0, v0), surface->CreateParam(u1, v1),
                                surface);
  }
  /// Patch A in z = 0 with its border on y = 0 for x from 5 to 45, and patch B through the line
  /// y = 0.01, z = 0, tilted by 10 degrees about it; B's border may run the other way.
  struct Pair {
    QelPLine* a;
    QelPLine* b;
  };
  Pair TiltedPair(bool reversed) {
    const double tilt = 10 * M_PI / 180;
    QelPlane* planeA = factory->CreatePlane(QelMathPlane());
    QelPlane* planeB =
        factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0.01, 0), QelMathVector(1, 0, 0),
                                          QelMathVector(0, std::cos(tilt), std::sin(tilt))));
    return {Border(planeA, 5, 0, 45, 0),
            reversed ? Border(planeB, 45, 0, 5, 0) : Border(planeB, 5, 0, 45, 0)};
  }
};

TEST_F(BorderTransitionTest, TiltedPatchesInEveryCouplingMode) {
  struct Case {
    int couplingMode;
    bool reversed;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{0, true}, Case{1, true},
                       Case{2, true}}) {
    const Pair pair = TiltedPair(c.reversed);
    const ObjectCountCheck count(factory);
    QelBorderTransitionChecker checker(factory, config, pair.a, pair.b, nullptr, nullptr);
    checker.SetCouplingMode(c.couplingMode);
    checker.Run();
    const std::string what = std::to_string(c.couplingMode) + (c.reversed ? " reversed" : "");
    EXPECT_EQ(checker.GetNumberOfSamplePoints(), 40) << "one sample per unit of length";
    double value = -7;
    EXPECT_EQ(checker.GetDeviation(value), 1) << what;
    EXPECT_NEAR(value, 0.01, 1e-9) << what;
    EXPECT_EQ(checker.GetNormalDeviation(value), 1) << what;
    EXPECT_NEAR(value, 10, 1e-9) << what;
    EXPECT_EQ(checker.GetCrossTangencyDeviation(value), 1) << what;
    EXPECT_NEAR(value, 10, 1e-9) << what;
    EXPECT_EQ(checker.GetCurvatureDeviation(value), 0) << what;
    EXPECT_NEAR(value, 0, 1e-12) << what;
    EXPECT_EQ(checker.GetDeviationAverage(value), 1) << what;
    EXPECT_NEAR(value, 0.01, 1e-9) << what;
    // Flat: no sample's curvatures add up to a ratio, which stays at its start.
    EXPECT_EQ(checker.GetCurvatureDeviationRatio(value), 0) << what;
    EXPECT_EQ(value, 0) << what;
  }
}

TEST_F(BorderTransitionTest, PlaneTangentToACylinderAlongARuling) {
  // The cylinder of radius 20 about z is tangent to the plane x = 20 along its ruling u = 0.
  QelCylinder* cylinder = factory->CreateCylinder(QelMathAxis(), 20, 0, 50, -1, 1);
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(20, 0, 0), QelMathVector(0, 0, 1), QelMathVector(0, 1, 0)));
  QelPLine* onPlane = Border(plane, 5, 0, 45, 0);
  QelPLine* onCylinder = Border(cylinder, 0, 5, 0, 45);
  QelBorderTransitionChecker checker(factory, config, onPlane, onCylinder, nullptr, nullptr);
  checker.Run();
  QelTransitionDeviationResult maxima;
  checker.GetMaxDeviation(31, maxima);
  EXPECT_NEAR(maxima.distance, 0, 1e-9);
  EXPECT_NEAR(maxima.normalAngle, 0, 1e-9);
  EXPECT_NEAR(maxima.curvature, 0.05, 1e-9);
  EXPECT_NEAR(maxima.curvatureRatio, 1, 1e-9);

  // The points of the maxima are handed over; those of a measure left out are not made.
  const ObjectCountCheck count(factory, 8);
  QelTransitionPositionResult points;
  checker.GetMaxDeviation(31 & ~2, maxima, points);
  EXPECT_EQ(maxima.normalAngle, -1.0);
  EXPECT_EQ(points.points[2], nullptr);
  ASSERT_NE(points.points[6], nullptr);
  EXPECT_NEAR(points.points[6]->GetMathPoint()[0], 20, 1e-9);
}

TEST_F(BorderTransitionTest, CheckingOrdersAndSettersThatClearTheResults) {
  const Pair pair = TiltedPair(false);
  QelBorderTransitionChecker checker(factory, config, pair.a, pair.b, nullptr, nullptr);
  double value = -7;
  EXPECT_EQ(checker.GetDeviation(value), -1) << "before Run";
  checker.SetTransitionCheckingOrder(1);
  checker.Run();
  EXPECT_EQ(checker.GetDeviation(value), 1);
  value = -7;
  EXPECT_EQ(checker.GetNormalDeviation(value), -1);
  EXPECT_EQ(checker.GetCrossTangencyDeviation(value), -1);
  EXPECT_EQ(checker.GetCurvatureDeviationAverage(value), -1);
  EXPECT_EQ(value, -7);
  checker.SetTransitionCheckingOrder(0);
  checker.Run();
  EXPECT_EQ(checker.GetDeviation(value), -1);
  QelFrFCCvParam p1, p2;
  EXPECT_EQ(checker.GetDeviation(1, p1, p2), -1.0);

  checker.SetTransitionCheckingOrder(31);
  checker.Run();
  EXPECT_EQ(checker.GetDeviation(3, p1, p2), -1.0) << "not a single measure";
  EXPECT_NEAR(checker.GetDeviation(1, p1, p2), 0.01, 1e-9);
  checker.SetCouplingMode(3);
  EXPECT_EQ(checker.GetDeviation(value), -1) << "refused, but cleared";
  checker.Run();
  EXPECT_EQ(checker.GetDeviation(value), 1) << "the mode stayed 1";
  checker.SetCouplingMode(-1);
  EXPECT_EQ(checker.GetNormalDeviation(value), -1);
}

TEST_F(BorderTransitionTest, EachRunStartsItsMaximaAndGivenSamplesBoundTheCount) {
  // Two identical borders: the normals agree exactly, and the positions of that maximum are those
  // of the first sample of the present run, not of a former one.
  QelPlane* plane = factory->CreatePlane(QelMathPlane());
  QelPLine* border = Border(plane, 5, 0, 45, 0);
  QelBorderTransitionChecker checker(factory, config, border, border, nullptr, nullptr);
  QelRawColldouble params;
  QelRawCollint curves;
  for (const double u : {30.0, 40.0}) {
    params.Append(u);
    curves.Append(0);
  }
  checker.SetOfSamplePoints(params, curves);
  checker.SetNumberOfSamplePoints(20);  // more than given: only the two are taken
  checker.Run();
  QelFrFCCvParam p1, p2;
  EXPECT_EQ(checker.GetDeviation(2, p1, p2), 0.0);
  EXPECT_NEAR(p1.GetCrvParam().GetParam(), 30, 1e-12);
  double value = -7;
  EXPECT_EQ(checker.GetNormalDeviation(value), 0);
  EXPECT_EQ(value, 0);

  checker.SetSamplingMode(0);
  checker.Run();
  EXPECT_EQ(checker.GetDeviation(2, p1, p2), 0.0);
  EXPECT_NEAR(p1.GetCrvParam().GetParam(), border->GetStartLimit().GetParam(), 1e-12);

  // Given samples on the tilted pair: the average divides by the two samples taken.
  const Pair pair = TiltedPair(false);
  QelBorderTransitionChecker tilted(factory, config, pair.a, pair.b, nullptr, nullptr);
  tilted.SetOfSamplePoints(params, curves);
  tilted.SetNumberOfSamplePoints(20);
  tilted.Run();
  EXPECT_EQ(tilted.GetDeviationAverage(value), 1);
  EXPECT_NEAR(value, 0.01, 1e-9);
}

TEST_F(BorderTransitionTest, CylinderAgainstAPlaneTurnedAboutAParallelLine) {
  // The ruling at angle phi (u = 5 phi) of a cylinder of radius 5 about z, and a plane through the
  // parallel line 0.03 further out whose normal is the cylinder's radial direction turned by 25
  // degrees about z. Along the border the gap is 0.03, the normals and the cross tangents part by
  // 25 degrees, and the curvature across is 1/5 on the cylinder, 0 on the plane.
  const double phi = 0.7, turn = 25 * M_PI / 180, gap = 0.03, radius = 5;
  QelCylinder* cylinder = factory->CreateCylinder(QelMathAxis(), radius, 0, 50, 0, 1.5);
  const QelMathVector radial(std::cos(phi), std::sin(phi), 0);
  const QelMathVector normal(std::cos(phi + turn), std::sin(phi + turn), 0);
  const QelMathVector up(0, 0, 1);
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0) + (radius + gap) * radial, up, normal.Cross(up)));
  for (const int mode : {0, 1, 2}) {
    QelBorderTransitionChecker checker(factory, config, Border(plane, 5, 0, 45, 0),
                                       Border(cylinder, radius * phi, 5, radius * phi, 45), nullptr,
                                       nullptr);
    checker.SetCouplingMode(mode);
    checker.Run();
    QelTransitionDeviationResult maxima, averages;
    checker.GetMaxDeviation(31, maxima);
    checker.GetDeviationAverage(31, averages);
    for (const QelTransitionDeviationResult& r : {maxima, averages}) {
      EXPECT_NEAR(r.distance, gap, 1e-9) << mode;
      EXPECT_NEAR(r.normalAngle, 25, 1e-9) << mode;
      EXPECT_NEAR(r.crossTangencyAngle, 25, 1e-9) << mode;
      EXPECT_NEAR(r.curvature, 1 / radius, 1e-9) << mode;
      EXPECT_NEAR(r.curvatureRatio, 1, 1e-9) << mode;
    }
  }
}

TEST_F(BorderTransitionTest, NoSampleLeavesTheResultsNotComputed) {
  const Pair pair = TiltedPair(false);
  QelBorderTransitionChecker checker(factory, config, pair.a, pair.b, nullptr, nullptr);
  double value = -7;
  for (const int count : {0, -3}) {
    checker.SetNumberOfSamplePoints(count);
    checker.Run();
    EXPECT_EQ(checker.GetDeviation(value), -1) << count;
    EXPECT_EQ(value, -7);
  }
  // Given samples, but empty collections: nothing to measure either.
  checker.SetNumberOfSamplePoints(5);
  checker.SetOfSamplePoints(QelRawColldouble(), QelRawCollint());
  checker.Run();
  EXPECT_EQ(checker.GetDeviation(value), -1);

  // A given sample on a curve the borders do not have raises, and nothing counts as computed.
  QelRawColldouble params;
  QelRawCollint curves;
  params.Append(20.0);
  curves.Append(3);
  for (const int mode : {0, 1}) {
    checker.SetCouplingMode(mode);
    checker.SetOfSamplePoints(params, curves);
    EXPECT_THROW(checker.Run(), QelVyrNullError) << mode;
    EXPECT_EQ(checker.GetDeviation(value), -1) << mode;
  }
}

TEST_F(BorderTransitionTest, MissingInputsRaise) {
  QelPlane* plane = factory->CreatePlane(QelMathPlane());
  QelPLine* border = Border(plane, 5, 0, 45, 0);
  EXPECT_THROW(QelBorderTransitionChecker(factory, config, border, nullptr, nullptr, nullptr),
               QelVyrNullError);
  QelFrFCompositeCurve* chain = CreateCompositeCurve(border);
  EXPECT_THROW(QelBorderTransitionChecker(nullptr, config, chain, chain), QelVyrNullError);
  EXPECT_THROW(QelBorderTransitionChecker(factory, config, chain, nullptr), QelVyrNullError);
  Remove(chain);
}

TEST(BorderTransitionScale, DefaultCountFollowsTheScaleWithinTheModelSize) {
  // A border of 40 along y = 0 on two coincident planes. At scale 1e-9 the model size is 1e-3:
  // the default count would be 4e10, past any int, so the border is refused; a set count is used
  // unchanged. At scale 0.1 the count is one sample per scaled unit.
  struct Case {
    const char* what;
    double scale;
    int setCount;       // 0: the default count
    int expectedCount;  // 0: refused
  };
  for (const Case c : {Case{"scale 0.1", 0.1, 0, 400}, Case{"scale 1e-9", 1e-9, 0, 0},
                       Case{"scale 1e-9, count set", 1e-9, 30, 30}}) {
    const std::string what = c.what;
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(c.scale)));
    QelPlane* plane = factory->CreatePlane(QelMathPlane());
    QelPLine* a =
        factory->CreatePLine(plane->CreateParam(-15, 0), plane->CreateParam(25, 0), plane);
    QelPLine* b =
        factory->CreatePLine(plane->CreateParam(25, 0), plane->CreateParam(-15, 0), plane);
    QelBorderTransitionChecker checker(factory.get(), nullptr, a, b, nullptr, nullptr);
    checker.SetTransitionCheckingOrder(QelBorderTransitionChecker::kDistance);
    if (c.setCount > 0) checker.SetNumberOfSamplePoints(c.setCount);
    double value = -7;
    if (c.expectedCount == 0) {
      try {
        checker.Run();
        ADD_FAILURE() << what << ": a border beyond the model size was measured";
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), QelFrFOpeInputError::InvalidInputValue) << what;
      }
      EXPECT_EQ(checker.GetDeviation(value), -1) << what << ": not computed";
      continue;
    }
    checker.Run();
    EXPECT_EQ(checker.GetNumberOfSamplePoints(), c.expectedCount) << what;
    EXPECT_EQ(checker.GetDeviation(value), 0) << what;
    EXPECT_NEAR(value, 0, 1e-12) << what;
  }
}

TEST(BorderTransitionScale, LongBorderTakesNoMoreSamplesThanItsArcsNeedFromItsLevel) {
  // A border of 40 at scale 1e-3, 4e4 scaled units, against a segment that leaves it to 0.4 at its
  // far end. The distance grows linearly from 0 to the far end's distance to the line of the
  // segment, so that the regular samples average half of it. Before the level the count is one
  // sample per scaled unit of the longer border, the segment; from it, 4000.
  const short capped = QelVyrVersionLevel_BorderTransition_SamplesCapped;
  const int perScaledUnit = int(std::floor(std::hypot(40.0, 0.4) / 1e-3));
  struct Case {
    short level;
    int expectedCount;
  };
  for (const Case c : {Case{short(capped - 1), perScaledUnit}, Case{capped, 4000}}) {
    const std::string what = "level " + std::to_string(c.level);
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-3)));
    QelPlane* plane = factory->CreatePlane(QelMathPlane());
    QelPLine* a =
        factory->CreatePLine(plane->CreateParam(-15, 0), plane->CreateParam(25, 0), plane);
    QelPLine* b =
        factory->CreatePLine(plane->CreateParam(-15, 0), plane->CreateParam(25, 0.4), plane);
    QelBorderTransitionChecker checker(factory.get(), GetVyrSoftwareConfiguration(c.level), a, b,
                                       nullptr, nullptr);
    checker.SetTransitionCheckingOrder(QelBorderTransitionChecker::kDistance);
    checker.Run();
    EXPECT_EQ(checker.GetNumberOfSamplePoints(), c.expectedCount) << what;
    const double farthest = 0.4 * 40 / std::hypot(40.0, 0.4);
    double value = -7;
    checker.GetDeviation(value);
    EXPECT_NEAR(value, farthest, 1e-12) << what;
    checker.GetDeviationAverage(value);
    EXPECT_NEAR(value, farthest / 2, 1e-12) << what;
  }
}

/// A border 40 long beside the segment A B from (-15, 0, 0) to (25, 0, 0), moved by `offset`,
/// with a bump of four arcs at x0: a cubic on poles along A B but one lifted by 0.002 along y, on
/// knots some `width` apart about x0, unevenly, the lifted pole weighted. Closed, both borders go
/// back from B to A along the half circle below A B, and the bump's nearest place may be A or B.
struct BumpRow {
  const char* name;
  double x0;
  double width;
  double weight = 1;
  bool closed = false;
  QelMathVector offset = QelMathVector(0, 0, 0);
};

struct BumpedBorders {
  QelChainRef first, second;
  /// The largest distance from the first border to the second, from dense samples of the bump
  /// measured to the segment and the half circle in closed form.
  double farthest = 0;
};

BumpedBorders MakeBumpedBorders(const QelGeoFactory* factory, QelSoftwareConfiguration* config,
                                const BumpRow& row) {
  constexpr double kHeight = 0.002;
  const double x0 = row.x0, w = row.width;
  const QelMathPoint a = QelMathPoint(-15, 0, 0) + row.offset;
  const QelMathPoint b = QelMathPoint(25, 0, 0) + row.offset;
  const auto along = [&](double x, double y) { return QelMathPoint(x, y, 0) + row.offset; };
  const std::vector<double> knots = {-15,        x0 - 2 * w, x0 - 1.3 * w, x0, x0 + 0.6 * w,
                                     x0 + 2 * w, 25};
  const std::vector<QelMathPoint> poles = {a,
                                           along(x0 - 3 * w, 0),
                                           along(x0 - 2 * w, 0),
                                           along(x0 - 0.6 * w, 0),
                                           along(x0, kHeight),
                                           along(x0 + 0.4 * w, 0),
                                           along(x0 + 2 * w, 0),
                                           along(x0 + 3 * w, 0),
                                           b};
  std::vector<double> weights(poles.size(), 1.0);
  weights[4] = row.weight;
  QelNurbsCurve* bumped = factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1),
                                                    row.weight != 1, poles, weights.data());
  QelLine* segment = factory->CreateLine(a, b);
  const QelMathPoint centre = QelMathPoint(5, 0, 0) + row.offset;
  BumpedBorders borders;
  if (row.closed) {
    const QelMathPlane plane(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
    QelCircle* back = factory->CreateCircle(20, plane, QelPI, 2 * QelPI);
    QelCircle* backAgain = factory->CreateCircle(back);
    borders.first = sample_chains::Of({bumped, back}, config);
    borders.second = sample_chains::Of({segment, backAgain}, config);
    borders.first->SetClosed(true);
    borders.second->SetClosed(true);
  } else {
    borders.first = sample_chains::Of({bumped}, config);
    borders.second = sample_chains::Of({segment}, config);
  }
  constexpr int kSteps = 20000;
  for (int k = 0; k <= kSteps; ++k) {
    const double t = x0 - 2 * w + 4 * w * k / kSteps;
    const QelMathVector p = bumped->EvalPoint(QelCrvParam(t, bumped->GetParamReference())) - a;
    // Above A B the half circle below is nearest at A or B.
    double distance = std::hypot(p[1], p[2]);
    if (p[0] < 0 || p[0] > 40) distance = std::min(p.Norm(), (p - QelMathVector(40, 0, 0)).Norm());
    if (row.closed) distance = std::min({distance, p.Norm(), (p - QelMathVector(40, 0, 0)).Norm()});
    borders.farthest = std::max(borders.farthest, distance);
  }
  return borders;
}

TEST(BorderTransitionScale, ANarrowBumpIsSeenWhereTheSamplesAreCapped) {
  // At scale 1e-3 the border is 4e4 scaled units long: capped, its 4000 regular samples lie 0.01
  // apart, wider than bumps of four arcs 0.003 to 0.012 wide, which they can step over. From the
  // level that sees every arc the bump's arcs are measured, in every coupling mode; the coupling
  // of mode 0 pairs the borders by their lengths, so that it measures no less than the nearest
  // distance.
  const BumpRow rows[] = {
      {"middle", 7.31, 0.0008},
      {"middle, wider", -3.77, 0.003},
      {"near the start", -15 + 4 * 0.0008, 0.0008},
      {"near the end", 25 - 4 * 0.0015, 0.0015},
      {"heavy weight", 11.2, 0.0008, 40},
      {"light weight", 16.05, 0.003, 0.3},
      {"far from the origin", 2.9, 0.0008, 1, false, QelMathVector(310, -270, 190)},
      {"closed", 19.6, 0.0008, 1, true},
      {"closed, near its joint", 25 - 4 * 0.0008, 0.0008, 1, true},
      {"closed, heavy weight, far", -9.4, 0.0015, 25, true, QelMathVector(-250, 330, 120)},
  };
  const short capped = QelVyrVersionLevel_BorderTransition_SamplesCapped;
  int missedAtCapped = 0, runs = 0;
  for (const BumpRow& row : rows) {
    for (const int mode : {0, 1, 2}) {
      for (const short level : {kQelCurrentLevel, capped}) {
        SCOPED_TRACE(std::string(row.name) + ", mode " + std::to_string(mode) + ", level " +
                     std::to_string(level));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-3)));
        QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
        const BumpedBorders borders = MakeBumpedBorders(factory.get(), configuration, row);
        QelBorderTransitionChecker checker(factory.get(), configuration, borders.first.Get(),
                                           borders.second.Get());
        checker.SetTransitionCheckingOrder(QelBorderTransitionChecker::kDistance);
        checker.SetCouplingMode(mode);
        checker.Run();
        EXPECT_EQ(checker.GetNumberOfSamplePoints(), 4000);
        double value = -7;
        checker.GetDeviation(value);
        const bool seen = value >= borders.farthest * (1 - 1e-6);
        if (level == kQelCurrentLevel) {
          EXPECT_TRUE(seen) << value << " reported, " << borders.farthest << " measured";
          if (mode != 0) {
            EXPECT_LE(value, borders.farthest * (1 + 1e-6));
          }
        } else {
          ++runs;
          missedAtCapped += !seen;
        }
      }
    }
  }
  std::printf("bumps stepped over at the capped level: %d of %d\n", missedAtCapped, runs);
  EXPECT_GT(missedAtCapped, runs / 3);
}

TEST(BorderTransitionScale, ANarrowBumpIsSeenWhereTheArcsOutnumberTheSamples) {
  // At scale 1 a border 40 long asks for 40 samples, but its 20000 arcs for more than the 4000
  // regular samples that see arcs: 0.01 apart, they can step over a bump of the four arcs, some
  // 0.008 wide, that one lifted pole makes. Knots and poles are uneven, the bump at several places.
  // The coupling of mode 0 pairs the borders by their lengths, so that it measures no less than the
  // nearest distance.
  constexpr int kArcs = 20000;
  constexpr double kHeight = 0.002;
  const short former = QelVyrVersionLevel_BorderTransition_SeesEveryArc - 1;
  int missedFormerly = 0, runs = 0;
  for (const int lifted : {10004, 10006, 10011, 6003, 13337}) {
    for (const int mode : {0, 1, 2}) {
      for (const short level : {kQelCurrentLevel, former}) {
        SCOPED_TRACE("pole " + std::to_string(lifted) + ", mode " + std::to_string(mode) +
                     ", level " + std::to_string(level));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1)));
        QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
        std::vector<double> knots;
        for (int i = 0; i <= kArcs; ++i) {
          const double jitter = i == 0 || i == kArcs ? 0 : 0.3 * std::sin(1.7 * i);
          knots.push_back(-15 + 40.0 * (i + jitter) / kArcs);
        }
        std::vector<QelMathPoint> poles;
        const int count = kArcs + 3;
        for (int i = 0; i < count; ++i)
          poles.emplace_back(-15 + 40.0 * i / (count - 1), i == lifted ? kHeight : 0.0, 0.0);
        QelNurbsCurve* bumped = factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1),
                                                          false, poles, nullptr);
        QelLine* segment = factory->CreateLine(QelMathPoint(-15, 0, 0), QelMathPoint(25, 0, 0));
        // The lifted pole moves the four arcs from knot lifted - 3 on: sampled densely, measured
        // to the segment in closed form.
        double farthest = 0;
        const double low = knots[lifted - 3], high = knots[lifted + 1];
        for (int k = 0; k <= 4000; ++k) {
          const QelMathPoint p = bumped->EvalPoint(
              QelCrvParam(low + (high - low) * k / 4000, bumped->GetParamReference()));
          farthest = std::max(farthest, std::hypot(p[1], p[2]));
        }
        const QelChainRef first = sample_chains::Of({bumped}, configuration);
        const QelChainRef second = sample_chains::Of({segment}, configuration);
        const double value = ReportedDistance(factory.get(), configuration, first, second, mode);
        const bool seen = value >= farthest * (1 - 1e-6);
        if (level == kQelCurrentLevel) {
          EXPECT_TRUE(seen) << value << " reported, " << farthest << " measured";
          if (mode != 0) {
            EXPECT_LE(value, farthest * (1 + 1e-6));
          }
        } else {
          ++runs;
          missedFormerly += !seen;
        }
      }
    }
  }
  std::printf("bumps stepped over formerly: %d of %d\n", missedFormerly, runs);
  EXPECT_GT(missedFormerly, 0);
}

TEST(BorderTransitionScale, ALoopPastTheSecondBordersEndIsClosedInOn) {
  // The first border leaves the end of a segment 40 long backwards, turns back 0.03 beyond it
  // within its first arc and runs along at most 0.011 away: the nearest point of the loop stays on
  // the segment's end, and the loop lies between the first two regular samples, which rise away
  // from it. From the level that closes in on chain ends the loop is measured, with one curve or
  // two on the second side, at either end of the first; below it the samples' peaks are.
  struct Row {
    const char* name;
    bool atTheEnd;
    bool twoCurves;
  };
  const Row rows[] = {{"at the start", false, false},
                      {"at the end", true, false},
                      {"at the end of a chain of two", true, true}};
  const short former = QelVyrVersionLevel_BorderTransition_ClosesInOnChainEnds - 1;
  for (const Row& row : rows) {
    for (const int mode : {1, 2}) {
      // Mode 2 pairs curve to curve: the one curve of the first border with the first of two.
      if (mode == 2 && row.twoCurves) continue;
      for (const short level : {kQelCurrentLevel, former}) {
        SCOPED_TRACE(std::string(row.name) + ", mode " + std::to_string(mode) + ", level " +
                     std::to_string(level));
        QelGeoFactoryPtr factory(VyrCreateRootContainer());
        QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
        std::vector<double> knots = {0, 0.004, 0.3, 1};
        std::vector<QelMathPoint> poles = {{0, 0, 0},      {-0.032, 0.0008, 0}, {0.08, 0.002, 0},
                                           {12, 0.012, 0}, {28, 0.012, 0},      {40, 0.006, 0}};
        if (row.atTheEnd) {
          // Turned about x = 20 and run backwards: the loop ends the first border at x = 40.
          for (QelMathPoint& pole : poles) pole = QelMathPoint(40 - pole[0], pole[1], pole[2]);
          std::reverse(poles.begin(), poles.end());
          knots = {0, 0.7, 0.996, 1};
        }
        QelNurbsCurve* looped = factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1),
                                                          false, poles, nullptr);
        std::vector<QelCurve*> segments;
        if (row.twoCurves) {
          segments = {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(15, 0, 0)),
                      factory->CreateLine(QelMathPoint(15, 0, 0), QelMathPoint(40, 0, 0))};
        } else {
          segments = {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(40, 0, 0))};
        }
        // Measured against the segment in closed form, densely, then climbed.
        const auto distance = [&](double t) {
          const QelMathPoint p = looped->EvalPoint(QelCrvParam(t, looped->GetParamReference()));
          return (p - QelMathPoint(std::clamp(p[0], 0.0, 40.0), 0, 0)).Norm();
        };
        constexpr int kSteps = 40000;
        int best = 0;
        for (int k = 1; k <= kSteps; ++k) {
          if (distance(double(k) / kSteps) > distance(double(best) / kSteps)) best = k;
        }
        double low = std::max(best - 1, 0) / double(kSteps);
        double high = std::min(best + 1, kSteps) / double(kSteps);
        for (int k = 0; k < 80; ++k) {
          const double a = low + 0.382 * (high - low), b = low + 0.618 * (high - low);
          (distance(a) > distance(b) ? high : low) = distance(a) > distance(b) ? b : a;
        }
        const double farthest = std::max(distance(double(best) / kSteps), distance(low));
        const QelChainRef first = sample_chains::Of({looped}, configuration);
        const QelChainRef second = sample_chains::Of(segments, configuration);
        const double value = ReportedDistance(factory.get(), configuration, first, second, mode);
        EXPECT_GT(farthest, 0.025);
        if (level == kQelCurrentLevel) {
          EXPECT_GE(value, farthest * (1 - 1e-6)) << value << " reported";
          EXPECT_LE(value, farthest * (1 + 1e-6)) << value << " reported";
        } else {
          EXPECT_LT(value, 0.5 * farthest) << value << " reported";
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
