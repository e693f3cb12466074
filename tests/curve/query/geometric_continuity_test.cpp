/*
 * Measures the distance, angle and curvature gaps between pairs of curves whose answers can be
 * worked out by hand, all laid out on one tilted frame. A check is made over the full limits of
 * its two curves, given its mode, coupling, orientation or maxima, and then run. Its results are
 * copied into an array of the caller's, which must be longer for the higher modes: one value for
 * mode 1, three read for mode 2, five for mode 4. The last test leaves curve pairs aside and
 * projects points on a cylinder.
 */
#include "galvorn/curve/query/geometric_continuity.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A frame that is tilted and away from the origin: I, J in the skew plane, K its normal.
struct Frame {
  QelMathPoint origin = SkewPlane().GetOrigin();
  QelMathVector i = SkewPlane().GetFirstDirection();
  QelMathVector j = SkewPlane().GetSecondDirection();
  QelMathVector k = SkewPlane().GetNormal();
};

class GeometricContinuityTest : public GeometryTest {
 protected:
  /// The p-line from `a` to `b` on the plane of that origin and directions.
  QelPLine* PLineOn(const QelMathPoint& origin, const QelMathVector& first,
                    const QelMathVector& second, QelSurParam a, QelSurParam b) {
    // The p-line's ends are parameters on this plane, counted along `first` and `second`: {1, 0}
    // to {11, 0} with unit directions is a segment of length 10 that starts one unit from
    // `origin`.
    const QelPlane* plane = factory->CreatePlane(QelMathPlane(origin, first, second));
    return factory->CreatePLine(a, b, plane);
  }

  // Hands back a check that has not run, so that a test can still set the mode, coupling,
  // orientation and maxima. The limits are read here once; a curve swapped in later must bring its
  // own through SetCurveTwo.
  std::unique_ptr<QelFrFCheckGeometricContinuity> Check(const QelCurve* one, const QelCurve* two) {
    return std::make_unique<QelFrFCheckGeometricContinuity>(factory, one, two, one->GetLimits(),
                                                            two->GetLimits(), config);
  }

  Frame frame;
};

TEST_F(GeometricContinuityTest, ResultsStartAtZeroAndTheMaximumDistanceOfArcsIsTheirGap) {
  const QelMathPlane plane = SkewPlane();
  const QelCircle* inner = factory->CreateCircle(10, plane, 0.3, 2.1);
  const QelCircle* outer = factory->CreateCircle(10.5, plane, 0.3, 2.1);
  auto check = Check(inner, outer);
  // The -1 values are marks that no distance can take: a slot that still holds -1 afterwards was
  // not written, which is how the test tells a written 0 from an untouched entry.
  double before[5] = {-1, -1, -1, -1, -1};
  check->SetContinuityMode(1);
  check->GetResults(before);
  EXPECT_EQ(before[0], 0);
  EXPECT_EQ(before[1], -1) << "mode 1 writes the distance only";

  // With QelSkillBasic the distance can be read without a call to Run, whereas the next test shows
  // QelSkillAdvanced answering 0 until Run. The arcs share centre and angles, so the gap is 10.5 -
  // 10 = 0.5 all along.
  QelFrFDistanceMaxCrvCrv distance(factory, inner, outer, inner->GetLimits(), outer->GetLimits(),
                                   QelSkillBasic, config);
  EXPECT_NEAR(distance.GetMaxDistance(), 0.5, 1e-6);
}

TEST_F(GeometricContinuityTest, APieceOfASegmentIsOnItButNotTheOtherWayRound) {
  const QelLine* whole = factory->CreateLine(frame.origin, frame.origin + frame.i * 10);
  const QelLine* piece = factory->CreateLine(frame.origin, frame.origin + frame.i * 4);
  // The maximum is taken from the first curve to the second: each point of the piece, 0 to 4, lies
  // on the whole, 0 to 10, so the answer is 0 although the lengths differ.
  QelFrFDistanceMaxCrvCrv distance(factory, piece, whole, piece->GetLimits(), whole->GetLimits(),
                                   QelSkillAdvanced, config);
  EXPECT_EQ(distance.GetMaxDistance(), 0) << "nothing before the run";
  distance.Run();
  EXPECT_NEAR(distance.GetMaxDistance(), 0, 1e-9);

  auto check = Check(piece, whole);
  check->SetCouplingType(2);
  // The symmetric computation also measures from the whole to the piece. The far end at 10 is then
  // nearest to the piece's end at 4, which gives 10 - 4 = 6 instead of 0.
  check->SetSymetricComputation();
  check->Run();
  double result = 0;
  check->GetResults(&result);
  EXPECT_NEAR(result, 6, 1e-6);
}

TEST_F(GeometricContinuityTest, PLinesOnPlanesAtTenDegreesGiveTheirGapAndAngle) {
  const double angle = 10 * QelDegreeToRadian;
  // Turning the second direction about `i` by ten degrees turns the plane's normal by the same
  // angle, while lines along `i` stay parallel. The gap therefore remains 0.01 along the whole
  // length and the angle is constant.
  const QelMathVector tilted = frame.j * std::cos(angle) + frame.k * std::sin(angle);
  const QelPLine* one = PLineOn(frame.origin, frame.i, frame.j, {1, 0}, {11, 0});
  const QelMathPoint shifted = frame.origin + frame.j * 0.01;
  struct Case {
    QelSurParam from, to;
    int orientation;
  };
  // The second case draws the same segment from 11 back to 1. Orientation -1 tells the check that
  // the curves run against each other, so both cases must give the same results.
  for (const Case& c : {Case{{1, 0}, {11, 0}, 1}, Case{{11, 0}, {1, 0}, -1}}) {
    const QelPLine* two = PLineOn(shifted, frame.i, tilted, c.from, c.to);
    auto check = Check(one, two);
    check->SetContinuityMode(2);
    check->SetOrientation(c.orientation);
    check->Run();
    double results[3] = {};
    check->GetResults(results);
    EXPECT_NEAR(results[0], 0.01, 1e-6) << "orientation " << c.orientation;
    // The angle comes back in degrees, although the planes were built from radians.
    EXPECT_NEAR(results[1], 10, 1e-6);
    EXPECT_NEAR(results[2], 0, 1e-6);
  }
}

TEST_F(GeometricContinuityTest, APlaneTangentToACylinderDiffersByItsCurvatureAcrossTheRuling) {
  const QelMathAxis axis(frame.origin, frame.i, frame.j, frame.k);
  const QelCylinder* cylinder = factory->CreateCylinder(axis, 20, -5, 15, 0, QelPI);
  // At angle 0 the ruling is origin + 20 i + v k for v from 1 to 9. The flat p-line below starts
  // from origin + 20 i and runs along k from 1 to 9, so the two coincide point for point and only
  // their surfaces differ.
  const QelPLine* ruling = factory->CreatePLine({0, 1}, {0, 9}, cylinder);
  // The plane that touches the cylinder along the ruling at angle 0.
  const QelPLine* flat = PLineOn(frame.origin + frame.i * 20, frame.k, frame.j, {1, 0}, {9, 0});
  struct Case {
    int coupling;
    double difference, ratio;
  };
  // Across the ruling the cylinder has curvature 1 / 20 = 0.05 and the plane has 0, which is the
  // difference expected with coupling 2. Coupling 1 is expected to report no difference for the
  // very same pair.
  for (const Case& c : {Case{2, 0.05, 1}, Case{1, 0, 0}}) {
    auto check = Check(ruling, flat);
    check->SetContinuityMode(4);
    check->SetCouplingType(c.coupling);
    check->Run();
    double results[5] = {};
    check->GetResults(results);
    EXPECT_NEAR(results[0], 0, 1e-9) << "coupling " << c.coupling;
    EXPECT_NEAR(results[1], 0, 1e-6) << "opposite normals are parallel";
    EXPECT_NEAR(results[3], c.difference, 1e-9);
    EXPECT_NEAR(results[4], c.ratio, 1e-9);
  }
}

TEST_F(GeometricContinuityTest, AMaximumStopsThePassAndThePointsMarkTheMaximum) {
  const QelLine* base = factory->CreateLine(frame.origin, frame.origin + frame.i * 10);
  const QelLine* diverging =
      factory->CreateLine(frame.origin, frame.origin + frame.i * 10 + frame.j * 5);
  auto check = Check(base, diverging);
  // The array is fetched once, before the first run, and stays valid: later runs put their points
  // into the same slots, so points[0] must be read again after each run.
  QelCartesianPoint** points = check->GetPoints();
  const double floorDistance = 1e-15, maximum = 1.2;
  // This call must return without an error and leave the pass unlimited, so the run below reaches
  // the far ends, where the gap is 5.
  check->SetMaxValues(&floorDistance, nullptr, nullptr);  // refused: below the floor
  check->Run();
  double result = 0;
  check->GetResults(&result);
  EXPECT_NEAR(result, 5, 1e-9);
  ASSERT_NE(points[0], nullptr);
  EXPECT_THAT(points[1]->GetMathPoint(), IsNear(frame.origin + frame.i * 10 + frame.j * 5, 1e-9));

  check->SetMaxValues(&maximum, nullptr, nullptr);
  check->Run();
  check->GetResults(&result);
  // The gap grows by 0.5 per sample: 0.5, 1.0, 1.5. The pass reports the first value above the
  // maximum, not the maximum itself, and not the true largest gap of 5.
  EXPECT_NEAR(result, 1.5, 1e-9) << "the third sample of ten is the first above 1.2";
  EXPECT_THAT(points[0]->GetMathPoint(), IsNear(frame.origin + frame.i * 3, 1e-9));

  // A maximum that is not a number is refused, in any of the three places, and the one set
  // before still stops the pass.
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    // Both infinities are refused like the NaN, with the same code.
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { check->SetMaxValues(&bad, nullptr, nullptr); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { check->SetMaxValues(&maximum, &bad, nullptr); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { check->SetMaxValues(nullptr, nullptr, &bad); }));
  }
  check->Run();
  check->GetResults(&result);
  EXPECT_NEAR(result, 1.5, 1e-9);
}

TEST_F(GeometricContinuityTest, ACopyKeepsTheMaximaButNotThePoints) {
  const QelLine* base = factory->CreateLine(frame.origin, frame.origin + frame.i * 10);
  const QelLine* diverging =
      factory->CreateLine(frame.origin, frame.origin + frame.i * 10 + frame.j * 5);
  auto check = Check(base, diverging);
  QelCartesianPoint** points = check->GetPoints();
  const double maximum = 1.2;
  check->SetMaxValues(&maximum, nullptr, nullptr);
  check->Run();
  const QelCartesianPoint* recorded = points[0];
  ASSERT_NE(recorded, nullptr);

  QelFrFCheckGeometricContinuity copy(*check);
  EXPECT_EQ(&copy.GetMetaClass(),
            &QelFrFCheckGeometricContinuity::QelFrFCheckGeometricContinuity_MetaClass());
  // Counted after the copy is made and before it runs, so the difference is what the run alone
  // adds: two points for the copy, with the original's two still in the factory.
  const int before = factory->GetNumberOfObjects();
  copy.Run();
  double result = 0;
  copy.GetResults(&result);
  EXPECT_NEAR(result, 1.5, 1e-9) << "the copy stops at the same maximum";
  EXPECT_EQ(points[0], recorded) << "the copy records its points apart";
  EXPECT_EQ(factory->GetNumberOfObjects(), before + 2) << "and removes none of the original's";

  // This check has its curves swapped and no maximum of its own, so a result of 1.5 shows that the
  // assignment brought the maximum over.
  auto other = Check(diverging, base);
  *other = copy;
  other->Run();
  other->GetResults(&result);
  EXPECT_NEAR(result, 1.5, 1e-9);
}

TEST_F(GeometricContinuityTest, AngleModesNeedCurvesOnSurfaces) {
  const QelLine* segment = MakeSegment(factory);
  const QelPLine* onPlane = PLineOn(frame.origin, frame.i, frame.j, {0, 0}, {5, 1});
  auto check = Check(onPlane, segment);
  try {
    // The mode is checked against the curves at the moment it is set: the p-line has a supporting
    // surface, the plain segment has none. The error names the curve at fault, the type wanted and
    // the class that raised it.
    check->SetContinuityMode(2);
    ADD_FAILURE() << "accepted a curve without support";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20004u);
    EXPECT_STREQ(error.GetParameter(1), "_Curve2");
    EXPECT_STREQ(error.GetParameter(2), "QelSurface");
    EXPECT_STREQ(error.GetParameter(3), "QelFrFCheckGeometricContinuity");
  }
  // Mode 4 is accepted while both curves lie on surfaces. Putting the segment back afterwards
  // raises nothing; the run then copes by computing the distance only, and the other slots keep
  // their -1.
  check->SetCurveTwo(onPlane, onPlane->GetLimits());
  check->SetContinuityMode(4);
  check->SetCurveTwo(segment, segment->GetLimits());
  check->Run();
  double results[5] = {-1, -1, -1, -1, -1};
  check->GetResults(results);
  EXPECT_EQ(results[1], -1) << "a curve without support falls back to the distance";
  EXPECT_TRUE(RaisesCode<QelVyrNullError>(0, [&] { check->GetResults(nullptr); }));
}

TEST_F(GeometricContinuityTest, TheLocalizerProjectsRadiallyOnItsCylinderOnly) {
  const QelMathAxis axis(frame.origin, frame.i, frame.j, frame.k);
  const QelCylinder* cylinder = factory->CreateCylinder(axis, 2, -5, 5, 0, 1.5 * QelPI);
  const QelCylinder* copy = factory->CreateCylinder(axis, 2, -5, 5, 0, 1.5 * QelPI);
  QelGeometricLocalizer2DFrom3D localizer(factory, config, cylinder, nullptr);
  for (const double angle : {0.4, 2.5}) {
    const double height = angle - 1;
    // The point lies at radius 3, one unit outside the cylinder of radius 2, so a radial
    // projection keeps its angle and height. U is an arc length, radius times angle: 0.4 gives 0.8
    // and 2.5 gives 5.
    const QelMathPoint point = frame.origin + frame.i * (3 * std::cos(angle)) +
                               frame.j * (3 * std::sin(angle)) + frame.k * height;
    QelSurParam param;
    EXPECT_EQ(localizer.ProjPoint3DOnSupport(point, 1, param), 0);
    EXPECT_NEAR(param.GetU(), 2 * angle, 1e-6);
    EXPECT_NEAR(param.GetV(), height, 1e-6);
  }
  int support = 0;
  EXPECT_EQ(localizer.WhatSupportOfCurve(factory->CreatePLine({0, 0}, {1, 1}, cylinder), support),
            0);
  EXPECT_EQ(support, 1);
  // A support is recognised by identity, not by shape: the copy has the same axis, radius and
  // limits, yet a p-line on it is answered with 1, not found.
  EXPECT_EQ(localizer.WhatSupportOfCurve(factory->CreatePLine({0, 0}, {1, 1}, copy), support), 1);
  QelSurParam first, second;
  // The second support was given as null, so there is no boundary between supports 1 and 2 and the
  // call answers 1 instead of 0.
  EXPECT_EQ(localizer.ProjPoint3DOnSupportBoundary(frame.origin, 1, 2, first, second), 1);
  EXPECT_TRUE(localizer.GetFaces().IsEmpty());
}

}  // namespace
}  // namespace galvorn
