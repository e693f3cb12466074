/*
 * Tests the part of the implicit spine that its generations share, through subclasses that stub
 * out the abstract steps. One group covers the options: version, relimitation, imposed tangents
 * and guides mode. The other fills the protected G-points, tangents and diagnoses directly and
 * runs single stages on them, from carrying points between section planes to building, joining and
 * checking the spine curve. The arrays run in parallel, one entry per G-point, and stages read
 * what Set or an earlier stage left there.
 */
#include <gtest/gtest.h>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"

#include <cmath>
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/spine/implicit_spine_base.h"

namespace galvorn {
namespace {

/// The options of the base alone: the generations' steps do nothing here.
class OptionsOnly : public QelFrFImplicitSpineBase {
 public:
  explicit OptionsOnly(const QelFrFObject& owner) : QelFrFImplicitSpineBase(owner) {}
  void Run() override {}
  const std::vector<QelFrFCompositeCurve*>& Guides() const { return _Guides; }

 protected:
  void ComputeSpineCurve(int, int, int, int) override {}
  int TwoSectionsComputation() override { return 1; }
  void CorrectGPoints(int*) override {}
  int ComputeSpineFromTwoTangents(int) override { return 1; }
  int ComputeLineSpine(int, int) override { return 1; }
  void ComputeSpineData() override {}
};

using ImplicitSpineBaseTest = GeometryTest;

TEST_F(ImplicitSpineBaseTest, VersionFollowsTheLevelAndIsForcedOnlyWithinItsGeneration) {
  const struct {
    int level;
    int version;
    int forced;  // after SetSpineVersion(3), then SetSpineVersion(7)
    int reports;
  } cases[] = {{QelVyrVersionLevel_Spine_Implicit_PlaneCase - 1, 2, 3, 1},
               {QelVyrVersionLevel_ImplicitSpine_NaturalTgtEstimation, 6, 3, 2},
               {QelVyrVersionLevel_ImplicitSpine_VersionCx10, 10, 10, 2}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.level);
    const QelFrFObject owner(factory, GetVyrSoftwareConfiguration(each.level));
    OptionsOnly spine(owner);
    EXPECT_EQ(spine.GetVersion(), each.version);
    // Counting starts after construction, so only reports from the two setter calls are included.
    QelReportCounter reports;
    spine.SetSpineVersion(3);
    spine.SetSpineVersion(7);
    // A report does not imply that the value was refused: at version 6 the value 3 is taken, yet
    // two reports are made. At version 10 neither 3 nor 7 has an effect.
    EXPECT_EQ(spine.GetVersion(), each.forced);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), each.reports);
  }
  const QelFrFObject newest(factory, config);
  EXPECT_EQ(OptionsOnly(newest).GetSwitches().level, GetKqfVyrLevel());
  EXPECT_EQ(OptionsOnly(newest).GetSwitches().spineDataReview, 1);
}

TEST_F(ImplicitSpineBaseTest, RelimitationNeedsGuidesAndImposedTangentsDropTheirEnds) {
  const QelFrFObject owner(factory, config);
  OptionsOnly spine(owner);
  // Starting from -1 makes the sum of zero below prove that both values were written.
  int start = -1, end = -1;
  spine.SetRelimitationMode(0);
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start + end, 0);  // no guide yet

  QelChainRef a = sample_chains::Polyline(factory, config, {{0, 0, 0}, {0, 0, 9}});
  QelChainRef b = sample_chains::Polyline(factory, config, {{1, 0, 0}, {1, 0, 9}});
  QelFrFCompositeCurve* first[] = {a.Get()};
  QelFrFCompositeCurve* second[] = {b.Get()};
  spine.AddGuides(first, 1);
  spine.AddGuides(second, 1);
  ASSERT_EQ(spine.GetNbGuides(), 2);
  EXPECT_EQ(spine.Guides()[0], a.Get());
  EXPECT_EQ(spine.Guides()[1], b.Get());
  // The mode is set again because the first call, made without guides, did not turn relimitation
  // on.
  spine.SetRelimitationMode(0);
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);
  // There are no sections here, so the two G-points come from the relimited ends, one for the
  // start and one for the end.
  EXPECT_EQ(spine.GetNbGPoints(), 2);
  spine.SetRelimitationMode(9);  // unknown: nothing changes
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start + end, 2);

  const QelMathPlane plane;
  // An imposed tangent takes its end out of the relimitation: extremity 1 clears the start,
  // extremity 2 the end.
  spine.SetExtremityTangent(1, &plane);
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 1);
  spine.SetExtremityTangent(2, &plane);
  // With tangents imposed at both ends the answer is 0, not the number of one of them.
  EXPECT_EQ(spine.GetExtremityWithTangentImposed(), 0);
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start + end, 0);
  // A null plane is a valid argument with a meaning of its own: it records the extremity as lying
  // on the support.
  spine.SetExtremityTangent(2, nullptr);
  EXPECT_EQ(spine.GetExtremityOnSupport(), 2);
}

TEST_F(ImplicitSpineBaseTest, GuidesModeOfAnotherValueResetsTheModeOnly) {
  const QelFrFObject owner(factory, config);
  OptionsOnly spine(owner);
  spine.SetGuidesMode(2);
  // The value passed in and the mode read back differ: 2 is stored as mode 1, together with the
  // flag that ignores the guides. The unknown value 5 clears the mode but leaves that flag set.
  EXPECT_EQ(spine.GetGuidesMode(), 1);
  EXPECT_TRUE(spine.AreGuidesIgnored());
  spine.SetGuidesMode(5);
  EXPECT_EQ(spine.GetGuidesMode(), 0);
  EXPECT_TRUE(spine.AreGuidesIgnored());
  EXPECT_EQ(spine.GetSpine(), nullptr);
  EXPECT_EQ(spine.GetSpineCompositeCurve(), nullptr);
}

/// G-points and tangents set by the test, to carry points between their planes.
class Transport : public OptionsOnly {
 public:
  using OptionsOnly::OptionsOnly;
  void Set(std::vector<QelMathPoint> points, std::vector<QelMathVector> tangents,
           std::vector<int> diagnoses) {
    _GPointsPrivate = std::move(points);
    _GFstDers = std::move(tangents);
    _GDiagnosis = std::move(diagnoses);
    _GValideTgt.clear();
    // A tangent counts as valid only with diagnosis 2. In these tests 0 marks a G-point without a
    // tangent, and -1 one whose section plane is known but not its orientation.
    for (int diagnosis : _GDiagnosis) _GValideTgt.push_back(diagnosis == 2 ? 1 : 0);
  }
  // The index goes to ComputeNextPoint by address. It is a copy here, so a change made there does
  // not reach the test.
  QelMathPoint Next(const QelMathPoint& point, int from, int step) {
    QelMathPoint out;
    ComputeNextPoint(point, &from, step, out);
    return out;
  }
  int Correct() { return CorrectGPointsByTransport(); }
  int Natural() { return ComputeNaturalTangents(); }
  void Refine() { RefineGPoints(); }
  int Count() const { return static_cast<int>(_GPointsPrivate.size()); }
  const QelMathVector& Tangent(int i) const { return _GFstDers[i]; }
  int Diagnosis(int i) const { return _GDiagnosis[i]; }
  void Quintic(int first, int last) { BuildQuinticSpine(0, 0, first, last); }
  void Straight() { BuildStraightSpine(0, 1); }
  int Concatenate(QelListPtrQelCurve& pieces, int planes) {
    // The number of planes must be set first, as the joining step reads it from the member.
    _NbPlanes = planes;
    return ConcatenateAndRegularizeC2(pieces);
  }
  int Looping(QelCurve* curve) {
    _SpineCurve = curve;
    return SpineIsLooping();
  }
  const QelMathPoint& Point(int i) const { return _GPointsPrivate[i]; }
  int Exact() const { return _PointsExact; }
};

TEST_F(ImplicitSpineBaseTest, PointsAreCarriedBetweenSectionPlanes) {
  const QelFrFObject owner(factory, config);
  Transport spine(owner);
  // Parallel planes: along the first tangent.
  spine.Set({{0, 0, 0}, {1, 1, 5}}, {{0, 0, 1}, {0, 0, 1}}, {2, 2});
  // The point moves along the normal, not along the line between the G-points, which would end at
  // (3, 4, 5).
  EXPECT_THAT(spine.Next(QelMathPoint(2, 3, 0), 0, 1), IsNear(QelMathPoint(2, 3, 5), 1e-12));
  // Planes x = 0 and z = 5 at right angles: a quarter turn about their line, along the step.
  spine.Set({{0, 0, 0}, {5, 0, 5}}, {{1, 0, 0}, {0, 0, 1}}, {2, 2});
  // The planes meet in the line x = 0, z = 5. The point is 5 away from it and turns about it with
  // y unchanged, to (5, 2, 5). The second call, from plane 1 with step -1, has to undo this
  // exactly.
  EXPECT_THAT(spine.Next(QelMathPoint(0, 2, 0), 0, 1), IsNear(QelMathPoint(5, 2, 5), 1e-12));
  EXPECT_THAT(spine.Next(QelMathPoint(5, 2, 5), 1, -1), IsNear(QelMathPoint(0, 2, 0), 1e-12));
  EXPECT_EQ(spine.Exact(), 1);
  // Planes whose chord lies across both normals count as parallel; the point then has to move
  // onto the tilted plane, which the status records.
  spine.Set({{0, 0, 0}, {10, 0, 0}}, {{0, 0, 1}, QelMathVector(0, 0.01, 1).Normalized()}, {2, 2});
  // The second plane satisfies 0.01 y + z = 0, so at y = 5 it lies at z = -0.05. A point carried
  // along z = 0 misses it by about 0.05 and has to be moved, which clears the exact status.
  spine.Next(QelMathPoint(0, 5, 0), 0, 1);
  EXPECT_EQ(spine.Exact(), 0);
}

TEST_F(ImplicitSpineBaseTest, AnchorsTakeTheMeanOfTheirCarriedCopies) {
  const QelFrFObject owner(factory, config);
  Transport spine(owner);
  spine.Set({{0, 0, 0}, {1, 0, 5}, {2, 0, 10}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {2, 2, 2});
  const int before = factory->GetNumberOfObjects();
  // Each plane receives the three points carried along z, with x = 0, 1 and 2, and takes their
  // mean x = 1. The answer is the number of anchors, the G-points with diagnosis 2.
  EXPECT_EQ(spine.Correct(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_THAT(spine.Point(k), IsNear(QelMathPoint(1, 0, 5 * k), 1e-12));
  EXPECT_EQ(factory->GetNumberOfObjects(), before);  // no spline was needed
}

TEST_F(ImplicitSpineBaseTest, FreeGPointsComeOntoTheSplineThroughTheAnchors) {
  const QelFrFObject owner(factory, config);
  Transport spine(owner);
  spine.Set({{0, 0, 0}, {3, 0, 5}, {0, 0, 10}, {0, 0, 15}},
            {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}}, {2, 0, 2, 2});
  const int before = factory->GetNumberOfObjects();
  // Three of the four G-points are anchors. The free one at x = 3 takes no part in the means; it
  // is only moved afterwards.
  EXPECT_EQ(spine.Correct(), 3);
  EXPECT_THAT(spine.Point(1), IsNear(QelMathPoint(0, 0, 5), 1e-9));  // onto the straight spline
  // The helper spline has been removed again by the time the step returns.
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
}

TEST_F(ImplicitSpineBaseTest, SharpTurnsGetOneGPointPerTwentyDegrees) {
  const QelFrFObject owner(factory, config);
  const struct {
    double angle;
    int inserted;
  } cases[] = {{QelPI / 9 - 1e-9, 0}, {QelPI / 9 + 1e-6, 1}, {3 * QelPI / 4, 6}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.angle);
    Transport spine(owner);
    spine.Set({{0, 0, 0}, {10, 0, 0}}, {{1, 0, 0}, {std::cos(each.angle), std::sin(each.angle), 0}},
              {2, 2});
    spine.Refine();
    // The count is the turn divided by 20 degrees, rounded down: 135 / 20 gives 6 new G-points and
    // seven steps of about 19.3 degrees. Just under 20 degrees adds none, just over adds one.
    EXPECT_EQ(spine.Count(), 2 + each.inserted);
    // The inserted tangents turn evenly from the first to the last.
    for (int k = 1; k + 1 < spine.Count(); ++k)
      EXPECT_NEAR(spine.Tangent(k).Normalized().GetAngleTo(QelMathI),
                  each.angle * k / (each.inserted + 1), 1e-9);
  }
}

TEST_F(ImplicitSpineBaseTest, FirstTangentIsReversedOnceAndTangentsFollowTheGPoints) {
  const QelFrFObject owner(factory, config);
  Transport spine(owner);
  spine.SetFirstTangentOrientation(-1);
  // The first tangent is known, the second comes from a section plane with unknown orientation,
  // and the third is missing altogether.
  spine.Set({{0, 0, 0}, {0, 0, 5}, {0, 1, 10}}, {{0, 0, 1}, {0, 0, -1}, {0, 0, 0}}, {2, -1, 0});
  EXPECT_EQ(spine.Natural(), 0);
  EXPECT_THAT(spine.Tangent(0), IsNear(QelMathVector(0, 0, -1), 0.0));
  EXPECT_THAT(spine.Tangent(1), IsNear(QelMathVector(0, 0, 1), 1e-12));  // turned to the points
  // The missing tangent is taken from the last two G-points, (0, 0, 5) to (0, 1, 10).
  EXPECT_THAT(spine.Tangent(2), IsNear(QelMathVector(0, 1, 5).Normalized(), 1e-12));
  // Turning a section normal leaves its diagnosis at -1, while a tangent that was filled in
  // becomes valid with 2.
  EXPECT_EQ(spine.Diagnosis(1), -1);
  EXPECT_EQ(spine.Diagnosis(2), 2);
  // The step may run more than once on the same spine, so the requested reversal must not be
  // applied a second time.
  EXPECT_EQ(spine.Natural(), 0);
  EXPECT_THAT(spine.Tangent(0), IsNear(QelMathVector(0, 0, -1), 0.0));  // not reversed back

  // A section plane that holds the G-point line cannot be oriented.
  Transport across(owner);
  // The normal (1, 0, 0) is perpendicular to the step along z. Neither of its two directions goes
  // forwards, so the step answers 1.
  across.Set({{0, 0, 0}, {0, 0, 5}}, {{0, 0, 1}, {1, 0, 0}}, {2, -1});
  EXPECT_EQ(across.Natural(), 1);
}

TEST_F(ImplicitSpineBaseTest, SpineCurvesThroughTheGPoints) {
  const QelFrFObject owner(factory, config);
  Transport spine(owner);
  spine.Set({{1, 2, 3}, {7, 10, 3}}, {{0.6, 0.8, 0}, {0.6, 0.8, 0}}, {2, 2});
  spine.Straight();
  auto* line = dynamic_cast<QelNurbsCurve*>(spine.GetSpine());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetKnotVector()->GetDegree(), 1);
  // The G-points are (6, 8, 0) apart, thus 10 long, and the parameter is the length: 5 falls on
  // the midpoint (4, 6, 3).
  EXPECT_EQ(line->GetLimits().GetHigh().GetParam(), 10);
  EXPECT_THAT(line->EvalPoint(QelCrvParam(5.0)), IsNear(QelMathPoint(4, 6, 3), 1e-12));

  // Parallel tangents along the G-points fix both derivatives: the quintic is straight.
  spine.Set({{0, 0, 0}, {3, 0, 0}, {10, 0, 0}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {2, 2, 2});
  spine.Quintic(0, 2);
  QelCurve* quintic = spine.GetSpine();
  ASSERT_NE(quintic, nullptr);
  ASSERT_NE(quintic, line);
  const QelCrvLimits limits = quintic->GetLimits();
  for (int k = 0; k <= 20; ++k) {
    const QelMathPoint point = quintic->EvalPoint(QelCrvParam(k / 20.0, limits));
    // The G-points lie on the x axis, so the distance from it is the root of y squared plus z
    // squared.
    EXPECT_NEAR(std::hypot(point.GetY(), point.GetZ()), 0, 1e-9);
  }
  // The first two G-points coincide, which leaves no length between them to interpolate over.
  spine.Set({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {2, 2, 2});
  try {
    spine.Quintic(0, 2);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpIntError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInLoftSamePoints_ERR_3017");
  }
}

TEST_F(ImplicitSpineBaseTest, OnePieceBetweenTwoPlanesIsTheSpineItself) {
  const QelFrFObject owner(factory, config);
  Transport spine(owner);
  QelCurve* piece = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 4));
  QelListPtrQelCurve pieces{piece};
  EXPECT_EQ(spine.Concatenate(pieces, 2), 0);
  EXPECT_EQ(spine.GetSpine(), piece);
  // The list counts from 1. The entry is cleared because the spine has taken the curve over as it
  // is, without a copy.
  EXPECT_EQ(pieces[1], nullptr);
  ASSERT_NE(spine.GetSpineCompositeCurve(), nullptr);
  EXPECT_EQ(spine.GetSpineCompositeCurve()->GetCurve(0), piece);
}

// A spine loops when its control polygon is longer than 2 pi times the G-point polyline.
TEST_F(ImplicitSpineBaseTest, ALongControlPolygonLoops) {
  const QelFrFObject owner(factory, config);
  Transport spine(owner);
  spine.Set({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {2, 2, 2});
  for (const double times : {6.0, 7.0}) {
    // A zigzag of four legs whose length is `times` that of the polyline, 2.
    const double height = std::sqrt(std::pow(times * 2 / 4, 2) - 0.25);
    // Each leg covers 0.5 in x and is times * 2 / 4 long, which gives the height. For 6 the legs
    // are 3 long and the polygon 12; for 7 they are 3.5 and it is 14. The limit 2 pi * 2 is about
    // 12.57, so only the second loops.
    const QelMathPoint poles[] = {
        {0, 0, 0}, {0.5, height, 0}, {1, 0, 0}, {1.5, height, 0}, {2, 0, 0}};
    const double knots[] = {0, 1, 2, 3, 4};
    // For degree 1 the end knots are doubled, and the sum 7 equals the 5 poles plus degree plus
    // one.
    const int multiplicities[] = {2, 1, 1, 1, 2};
    QelKnotVector vector(1, 0, 5, knots, multiplicities);
    QelNurbsCurve* zigzag =
        factory->CreateNurbsCurve(vector, false, std::span<const QelMathPoint>(poles));
    EXPECT_EQ(spine.Looping(zigzag), times > 2 * QelPI ? 1 : 0) << times;
  }
}

}  // namespace
}  // namespace galvorn
