/*
 * Drives the linear extruder through its two corner computations: the curve where two surfaces
 * meet, and the point where curves meet at an end of a profile. The shapes are simple enough that
 * expected positions are known in closed form. Failures are checked in two ways, as the extruder's
 * own error when no call backs are set and as the error made by ErrorBuilder when they are.
 * Recording, the forced failure switch, the trace stream and the call backs are set inside a test
 * and must be undone in that same test.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>

#include "extrusion_fixture.h"
#include "galvorn/core/overrides.h"
#include "galvorn/extrusion/c0_computations.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/topology/call_backs.h"

namespace galvorn {
namespace {

constexpr double kResolution = 1e-3;

/// The cylinder of radius 5 about Z and the plane z = x / 2, which meet along an ellipse.
class MeridianTest : public ExtrusionTest {
 protected:
  MeridianTest() {
    // The ellipse stays between z = -2.5 and z = 2.5, well inside the cylinder's height of -10 to
    // 10 and the plane's limits of 20 each way, so no limit cuts the intersection.
    cylinder = factory->CreateCylinder(QelMathAxis(), 5, -10, 10, 0, 2 * std::numbers::pi);
    const QelMathPlane slanted(QelMathPoint(0, 0, 0), QelMathVector(2, 0, 1),
                               QelMathVector(0, 1, 0));
    plane = factory->CreatePlane(slanted);
    plane->SetLimits(QelSurLimits(-20, -20, 20, 20));
    extruder.reset(QelCreateExtruder(factory, QelMathPoint(0, 0, 0), config));
  }

  // The height is half of x, which puts the point on the slanted plane as well as on the cylinder:
  // angle 0 gives (5, 0, 2.5).
  QelMathPoint OnEllipse(double angle) const {
    return QelMathPoint(5 * std::cos(angle), 5 * std::sin(angle), 2.5 * std::cos(angle));
  }

  /// The seed at that angle, on each surface.
  void AddSeed(double angle, QelSetOfSurParams& onCylinder, QelSetOfSurParams& onPlane) const {
    // Both parameters come from the same point and are appended together, so entry n of one set
    // and entry n of the other describe one seed. The two sets must stay equal in length.
    QelSurParam a, b;
    cylinder->GetParam(OnEllipse(angle), a);
    plane->GetParam(OnEllipse(angle), b);
    onCylinder.Append(a);
    onPlane.Append(b);
  }

  QelCylinder* cylinder;
  QelPlane* plane;
  std::unique_ptr<QelExtruderByLine> extruder;
};

TEST_F(MeridianTest, TheCurveLiesOnBothSurfacesAndEachPointAtItsSeed) {
  // The first and third seeds coincide on purpose: a repeated seed must still receive a point of
  // its own in the output array.
  const double angles[3] = {0.7, 2.1, 0.7};
  QelSetOfSurParams onCylinder, onPlane;
  for (double angle : angles) AddSeed(angle, onCylinder, onPlane);
  // The order here must match that of the parameter sets in the call: cylinder first, plane
  // second.
  QelSurface* surfaces[2] = {cylinder, plane};
  QelEdgeCurve* curve = nullptr;
  QelPCurve* pcurves[2] = {nullptr, nullptr};
  QelPointOnEdgeCurve* points[3] = {nullptr, nullptr, nullptr};
  QelSetOfCrvParams* cutting = nullptr;
  extruder->CreateC0MeridianCurve(surfaces, 3, onCylinder, onPlane, nullptr, curve, pcurves, points,
                                  cutting);
  ASSERT_NE(curve, nullptr);
  EXPECT_NE(pcurves[0], nullptr);
  EXPECT_NE(pcurves[1], nullptr);
  // Sampling between the ends matters, since a curve could pass through each seed and still leave
  // the surfaces between them.
  for (const QelCrvParam& t : curve->GetSampleParams(curve->GetLimits())) {
    const QelMathPoint p = curve->EvalPoint(t);
    EXPECT_LT(DistanceToSurface(*cylinder, p), kResolution);
    EXPECT_LT(DistanceToSurface(*plane, p), kResolution);
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(points[i], nullptr) << i;
    EXPECT_LT((points[i]->GetMathPoint() - OnEllipse(angles[i])).Norm(), kResolution) << i;
  }
  // The set of cutting parameters is handed over to the caller, who deletes it; it may still be
  // null, which delete accepts.
  delete cutting;
}

TEST_F(MeridianTest, ARecordedComputationReplaysToOneCurveThroughEverySeed) {
  QelSetOfSurParams onCylinder, onPlane;
  AddSeed(0.4, onCylinder, onPlane);
  AddSeed(1.9, onCylinder, onPlane);
  QelSurface* surfaces[2] = {cylinder, plane};
  QelEdgeCurve* curve = nullptr;
  QelPCurve* pcurves[2] = {nullptr, nullptr};
  QelPointOnEdgeCurve* points[2] = {nullptr, nullptr};
  QelSetOfCrvParams* cutting = nullptr;
  // Recording covers just this one call, which is why exactly one record is expected below.
  QelVyrReplayRecord::Start();
  extruder->CreateC0MeridianCurve(surfaces, 2, onCylinder, onPlane, nullptr, curve, pcurves, points,
                                  cutting);
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  delete cutting;
  ASSERT_EQ(records.size(), 1u);
  ASSERT_NE(curve, nullptr);
  // The length of the original curve is the reference for the replays, because the record carries
  // no result to compare with.
  const double length = QelMassProperties1D(curve).GetLength();
  // With ratio 2 the replay works on a model twice as large, so both the expected length and the
  // tolerance are multiplied by the ratio.
  for (double ratio : {1.0, 2.0}) {
    QelVyrReplayer replayer(records[0], ratio);
    auto* loaded = dynamic_cast<QelExtruderC0MeridianCurveComputer*>(replayer.Load());
    ASSERT_NE(loaded, nullptr);
    QelVyrOutput silent;
    replayer.Run(silent);
    EXPECT_EQ(replayer.GetError(), nullptr);
    EXPECT_EQ(replayer.GetOutputCheck(), QelVyrOperator::QelCheckOK) << ratio;
    // The record holds no output, so the results are compared here: the same curve, scaled.
    ASSERT_NE(loaded->GetCurve(), nullptr);
    EXPECT_NEAR(QelMassProperties1D(loaded->GetCurve()).GetLength(), ratio * length,
                ratio * kResolution);
    // Two seeds went in, so the replayed computation must report two exits, whatever the scale.
    EXPECT_EQ(loaded->GetExitCount(), 2);
  }
}

/// Builds the error of a fault from its identifier, and keeps the geometry it was shown.
class ErrorBuilder : public QelTopologyCallBacks {
 public:
  // Attaching and detaching move one counter up and down, so it is back at 0 only when the calls
  // balance.
  void AttachObject(const void*) override { ++attached; }
  void DetachObject(const void*) override { --attached; }
  std::unique_ptr<QelError> CreateError(const QelString& messageId, QelGeoFactory*,
                                        QelSoftwareConfiguration*,
                                        const QelListPtrQelGeometry& first,
                                        const QelListPtrQelGeometry& second) override {
    // The lists hold plain pointers to the geometry, so a test may look at the objects only while
    // the factory still has them.
    shownFirst = first, shownSecond = second;
    // The point fault gets code 7053 and any other identifier 7054. The error type differs from
    // the QelGeoOpInError thrown without call backs, so a test can tell from the type alone which
    // route was taken.
    const unsigned code = messageId == "TopOpInSweepC0Point_ERR_7053" ? 7053 : 7054;
    return std::make_unique<QelTopOpInError>(code, messageId, "QelTopologicalOperators");
  }
  int attached = 0;
  QelListPtrQelGeometry shownFirst, shownSecond;
};

TEST_F(MeridianTest, TheForcedFailureSwitchFailsEvenAGoodIntersection) {
  // The switch lives outside the fixture, so it has to be deleted again before the test ends or it
  // would reach later computations.
  CreateFrFOpeZAP()->extruderFlag = true;
  QelSetOfSurParams onCylinder, onPlane;
  // These are the seeds of the replay test, where the same intersection succeeds, so the failure
  // here can come only from the switch.
  AddSeed(0.4, onCylinder, onPlane);
  AddSeed(1.9, onCylinder, onPlane);
  QelSurface* surfaces[2] = {cylinder, plane};
  QelEdgeCurve* curve = nullptr;
  QelPCurve* pcurves[2] = {nullptr, nullptr};
  QelPointOnEdgeCurve* points[2] = {nullptr, nullptr};
  QelSetOfCrvParams* cutting = nullptr;
  // Counted after the surfaces exist and just before the call, so that any difference afterwards
  // is due to the failed computation.
  const int before = factory->GetNumberOfObjects();
  try {
    extruder->CreateC0MeridianCurve(surfaces, 2, onCylinder, onPlane, nullptr, curve, pcurves,
                                    points, cutting);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepC0MeridianCurve_ERR_3029");
  }
  // Placed after the catch, so the switch is removed both when the expected error arrives and when
  // no error is thrown.
  DeleteCurrentFrFOpeZAP();
  EXPECT_EQ(curve, nullptr);
  EXPECT_EQ(points[0], nullptr);
  EXPECT_EQ(points[1], nullptr);
  EXPECT_EQ(cutting, nullptr);
  EXPECT_EQ(factory->GetNumberOfObjects(), before);  // nothing was left behind
}

TEST_F(MeridianTest, TheCallBacksAreShownTheCurveOfAForcedFailure) {
  CreateFrFOpeZAP()->extruderFlag = true;
  QelSetOfSurParams onCylinder, onPlane;
  AddSeed(0.4, onCylinder, onPlane);
  QelSurface* surfaces[2] = {cylinder, plane};
  QelEdgeCurve* curve = nullptr;
  QelPCurve* pcurves[2] = {nullptr, nullptr};
  QelPointOnEdgeCurve* points[1] = {nullptr};
  QelSetOfCrvParams* cutting = nullptr;
  ErrorBuilder builder;
  // With call backs set, the extruder asks the builder for the error and throws that one, hence
  // the other type expected here.
  extruder->SetTopologyCallBacks(&builder);
  EXPECT_THROW(extruder->CreateC0MeridianCurve(surfaces, 1, onCylinder, onPlane, nullptr, curve,
                                               pcurves, points, cutting),
               QelTopOpInError);
  DeleteCurrentFrFOpeZAP();
  // The extruder belongs to the fixture and outlives the local builder, so the pointer must be
  // cleared before the builder goes out of scope.
  extruder->SetTopologyCallBacks(nullptr);
  EXPECT_EQ(curve, nullptr);
  EXPECT_EQ(points[0], nullptr);
  // One curve was found, so the surfaces go second and the curve, still in the factory, first.
  EXPECT_EQ(builder.shownSecond, (QelListPtrQelGeometry{cylinder, plane}));
  ASSERT_EQ(builder.shownFirst.Size(), 1);
  // These lists are indexed from 1, so the single element is at [1].
  const auto* shown = QelCast<QelEdgeCurve>(builder.shownFirst[1]);
  ASSERT_NE(shown, nullptr);
  // The output pointer stays null, yet the curve shown to the call backs must still be a living
  // object, unlike in the failure without call backs, where the factory is left as it was.
  ASSERT_TRUE(QelVyrValidObject(shown));
  for (const QelCrvParam& t : shown->GetSampleParams(shown->GetLimits())) {
    const QelMathPoint p = shown->EvalPoint(t);
    EXPECT_LT(DistanceToSurface(*cylinder, p), kResolution);
    // The height difference is checked from the equation of the plane. It is never smaller than
    // the perpendicular distance, so this is slightly stricter than a distance check.
    EXPECT_LT(std::abs(p.GetZ() - p.GetX() / 2), kResolution);
  }
}

// A seed high on the cylinder and far out on the plane, which the intersection converges only when
// forced to: the first pass finds no curve, and the second, forced one, the ellipse. Before the
// level of the second pass the computation fails; from the level on which exits are checked against
// their seeds it fails too, since the exit lies far from this seed.
TEST_F(MeridianTest, ASecondPassForcesAFarSeedOntoTheCurve) {
  QelSetOfSurParams onCylinder, onPlane;
  // The two halves of this seed name different places: the ellipse climbs only to z = 2.5, while
  // the cylinder parameter is at height 9. Both parameters are still inside the limits of their
  // surfaces (9 below 10, 18 below 20).
  onCylinder.Append(cylinder->CreateParam(0.5, 9));
  onPlane.Append(plane->CreateParam(0, 18));
  QelSurface* surfaces[2] = {cylinder, plane};
  const struct {
    int level;
    bool succeeds;
  } cases[] = {
      {QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagement - 1, false},
      {QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagement, true},
      {GetKqfVyrLevel(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // The level is part of the configuration given at creation, so each case needs an extruder of
    // its own instead of the one in the fixture.
    std::unique_ptr<QelExtruderByLine> atLevel(QelCreateExtruder(
        factory, QelMathPoint(0, 0, 0), GetVyrSoftwareConfiguration(static_cast<short>(c.level))));
    QelEdgeCurve* curve = nullptr;
    QelPCurve* pcurves[2] = {nullptr, nullptr};
    QelPointOnEdgeCurve* points[1] = {nullptr};
    QelSetOfCrvParams* cutting = nullptr;
    std::ostringstream trace;
    // The output is shared, so the stream is captured only around the call and set back to null
    // below, before the local trace is destroyed.
    QelVyrOutput::GetOut().SetStream(&trace);
    try {
      atLevel->CreateC0MeridianCurve(surfaces, 1, onCylinder, onPlane, nullptr, curve, pcurves,
                                     points, cutting);
      EXPECT_TRUE(c.succeeds) << "no error";
    } catch (const QelGeoOpInError& error) {
      EXPECT_FALSE(c.succeeds) << error.what();
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepC0MeridianCurve_ERR_3029");
    }
    QelVyrOutput::GetOut().SetStream(nullptr);
    delete cutting;
    // The message must appear exactly in the case that succeeds. This shows that the curve came
    // from the second pass and not from a first pass that happened to converge.
    EXPECT_EQ(
        trace.str().find("Rattrap successful ReconvergePass code = 1 NoCurve") != std::string::npos,
        c.succeeds);
    if (!c.succeeds) {
      EXPECT_EQ(curve, nullptr);
      EXPECT_EQ(points[0], nullptr);
      continue;
    }
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(points[0], nullptr);
    // Both ends of the curve and the point are tested against the two equations directly, x² + y²
    // = 25 and z = x / 2, without using the surfaces. The point is not compared with the seed,
    // which lies far away.
    for (const QelMathPoint& p :
         {curve->EvalPoint(curve->GetStartLimit()), curve->EvalPoint(curve->GetEndLimit()),
          points[0]->GetMathPoint()}) {
      EXPECT_NEAR(std::hypot(p.GetX(), p.GetY()), 5, kResolution);
      EXPECT_NEAR(p.GetZ(), p.GetX() / 2, kResolution);
    }
  }
}

TEST_F(MeridianTest, SurfacesThatDoNotMeetGiveNoOutputsAndTheFaultOfTheCaller) {
  // The plane is at z = 50 while the cylinder stops at 10. Its corners are also only about 4.24
  // from the axis, inside the radius of 5, so the surfaces would not meet even if the cylinder
  // were longer.
  QelPlane* far = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 50), QelMathK));
  far->SetLimits(QelSurLimits(-3, -3, 3, 3));
  QelSurface* surfaces[2] = {cylinder, far};
  QelSetOfSurParams none1, none2;
  ErrorBuilder builder;
  for (bool withCallBacks : {false, true}) {
    extruder->SetTopologyCallBacks(withCallBacks ? &builder : nullptr);
    QelEdgeCurve* curve = nullptr;
    QelPCurve* pcurves[2] = {nullptr, nullptr};
    QelSetOfCrvParams* cutting = nullptr;
    try {
      // With a seed count of 0 there are no points to return, so the point array may be null and
      // both parameter sets are empty.
      extruder->CreateC0MeridianCurve(surfaces, 0, none1, none2, nullptr, curve, pcurves, nullptr,
                                      cutting);
      ADD_FAILURE() << "no error";
    } catch (const QelError& error) {
      EXPECT_STREQ(error.GetMsgId(), withCallBacks ? "TopOpInSweepC0MeridianCurve_ERR_7054"
                                                   : "GeoOpInSweepC0MeridianCurve_ERR_3029");
    }
    EXPECT_EQ(curve, nullptr);
    EXPECT_EQ(cutting, nullptr);
  }
  extruder->SetTopologyCallBacks(nullptr);
  // The computation failed with the call backs set, and even then each attached object must have
  // been detached.
  EXPECT_EQ(builder.attached, 0);
}

TEST_F(MeridianTest, ALoaderRefusesCountsThatTheRecordCannotHold) {
  QelSetOfSurParams onCylinder, onPlane;
  AddSeed(0.4, onCylinder, onPlane);
  QelSurface* surfaces[2] = {cylinder, plane};
  QelEdgeCurve* curve = nullptr;
  QelPCurve* pcurves[2] = {nullptr, nullptr};
  QelPointOnEdgeCurve* points[1] = {nullptr};
  QelSetOfCrvParams* cutting = nullptr;
  QelVyrReplayRecord::Start();
  extruder->CreateC0MeridianCurve(surfaces, 1, onCylinder, onPlane, nullptr, curve, pcurves, points,
                                  cutting);
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  delete cutting;
  ASSERT_EQ(records.size(), 1u);
  // The tag of the plane, then the count of seeds, each a Long behind the same type code.
  std::vector<std::uint8_t>& input = records[0].input;
  // The search looks for ten bytes: a type code, the tag in four bytes with the lowest first, the
  // same type code again, and the count 1 in four bytes. A tag of 300 (0x12c) would read 2c 01 00
  // 00. Only tags below 65536 match, since the two upper bytes must be 0.
  const unsigned tag = plane->GetPersistentTag();
  // Zero stands for "not found" and also keeps the loop running, so the first match ends the
  // search.
  std::size_t at = 0;
  for (std::size_t i = 0; i + 10 <= input.size() && at == 0; ++i) {
    const bool tagHere = input[i + 1] == (tag & 0xff) && input[i + 2] == ((tag >> 8) & 0xff) &&
                         input[i + 3] == 0 && input[i + 4] == 0;
    const bool oneHere = input[i + 5] == input[i] && input[i + 6] == 1 && input[i + 7] == 0 &&
                         input[i + 8] == 0 && input[i + 9] == 0;
    if (tagHere && oneHere) at = i;
  }
  ASSERT_NE(at, 0u);
  QelVyrOutput silent;
  // The untouched record has to replay to the same result first; otherwise the refusals below
  // would prove nothing about the changed bytes.
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);
  const std::vector<std::uint8_t> good = input;
  for (const std::uint8_t count : {0xff, 0x7f}) {  // -1, and a count above what the record holds
    input = good;
    // Offsets 6 to 9 are the four bytes of the count, just behind its type code at offset 5.
    // Filling them with 0x7f gives 2139062143.
    for (int b = 6; b <= 9; ++b) input[at + b] = count;
    EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::NotLoaded) << int(count);
  }
  input = good;
  // Clearing the two lower bytes is enough, because the search accepted only a tag whose upper
  // bytes are already 0.
  input[at + 1] = input[at + 2] = 0;  // a tag of 0: the plane is missing
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::NotLoaded);
  input = good;
  // Whatever a byte of the input becomes, the replay ends without reading outside the record.
  for (std::uint8_t& byte : records[0].input) {
    // The mask flips the highest and the lowest bit, and applying it twice restores the byte (0x01
    // becomes 0x80, then 0x01 again). So each replay sees a record with exactly one changed byte.
    // The outcome is not compared, since some changes may still load.
    byte ^= 0x81;
    EXPECT_NO_THROW(QelReplay(records[0], silent));
    byte ^= 0x81;
  }
}

/// Two center segments 60 degrees apart meet at the origin of the linear extruder; the profile is
/// a segment out of their plane, and the corner is sharp.
class SharpJunctionTest : public ExtrusionTest {
 protected:
  // The gap moves only the start of the second segment along its own direction. With 0 the
  // segments meet at the corner; with 2 the second starts at about (3, 0.73, 0.5) and is 5 long
  // instead of 7.
  explicit SharpJunctionTest(double gap = 0) {
    const QelMathPoint corner(2, -1, 0.5);
    const QelMathVector d1(1, 0, 0);
    const QelMathVector d2(std::cos(std::numbers::pi / 3), std::sin(std::numbers::pi / 3), 0);
    extruder.reset(QelCreateExtruder(factory, corner, config));
    first = factory->CreateSimCurve(factory->CreateLine(corner - d1 * 6, corner));
    second = factory->CreateSimCurve(factory->CreateLine(corner + d2 * gap, corner + d2 * 7));
    start = corner + QelMathVector(0.4, -1.3, 1);
    end = corner + QelMathVector(0.9, 0.6, 4);
    profile = factory->CreateSimCurve(factory->CreateLine(start, end));
    // The corner is one macro point made of the end of the first segment and the start of the
    // second, which ties it to both center edges.
    QelPoint* ends[2] = {factory->CreatePointOnEdgeCurve(first, first->GetEndLimit(), first),
                         factory->CreatePointOnEdgeCurve(second, second->GetStartLimit(), second)};
    cornerPoint = factory->CreateMacroPoint(ends);
    // The start of the profile is stored first and its end second; the tests index profileEnds in
    // that order.
    for (const QelCrvParam& t : {profile->GetStartLimit(), profile->GetEndLimit()}) {
      QelPoint* on = factory->CreatePointOnEdgeCurve(profile, t, profile);
      profileEnds.push_back(factory->CreateMacroPoint(std::span<QelPoint* const>(&on, 1)));
    }
  }

  std::unique_ptr<QelPGMExtruded> Make(QelGeometry* p, QelGeometry* c,
                                       QelListPtrQelPGMExtruded related,
                                       QelPGMExtruder::Continuity k) {
    QelListPtrQelGeometry geometries;
    QelRawCollint signs;
    // The three lists run in parallel, so each related object gets a null geometry and a sign of
    // 1.
    for (int i = 0; i < related.Size(); ++i) geometries.Append(nullptr), signs.Append(1);
    return std::unique_ptr<QelPGMExtruded>(
        extruder->CreateExtruded(p, nullptr, c, nullptr, related, geometries, signs, k));
  }

  std::unique_ptr<QelExtruderByLine> extruder;
  QelEdgeCurve *first, *second, *profile;
  QelMathPoint start, end;
  QelMacroPoint* cornerPoint;
  std::vector<QelMacroPoint*> profileEnds;
};

TEST_F(SharpJunctionTest, TheJunctionPointsAndEdgeLieOnTheProfile) {
  // The order follows the dependencies: the sides come first, the junction edge needs both sides,
  // each parallel curve needs its side, and a corner point needs two parallels and the junction.
  auto side1 = Make(profile, first, {}, QelPGMExtruder::C1);
  auto side2 = Make(profile, second, {}, QelPGMExtruder::C1);
  auto junction = Make(profile, cornerPoint, {side1.get(), side2.get()}, QelPGMExtruder::C0);
  std::vector<std::unique_ptr<QelPGMExtruded>> parallels, points;
  // Started only after the sides and the junction exist, so their computations stay out of the
  // records counted below.
  QelVyrReplayRecord::Start();
  for (QelMacroPoint* profileEnd : profileEnds) {
    parallels.push_back(Make(profileEnd, first, {side1.get()}, QelPGMExtruder::C1));
    parallels.push_back(Make(profileEnd, second, {side2.get()}, QelPGMExtruder::C1));
    // The last two entries of parallels are those just made for this profile end, the first
    // segment's before the second's, matching the order of the sides in the junction.
    points.push_back(
        Make(profileEnd, cornerPoint,
             {parallels[parallels.size() - 2].get(), parallels.back().get(), junction.get()},
             QelPGMExtruder::C0));
  }
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  const QelMathPoint ends[2] = {start, end};
  for (int k = 0; k < 2; ++k) {
    auto* point = QelCast<QelMacroPoint>(points[k]->GetResult());
    ASSERT_NE(point, nullptr) << k;
    for (int p = 1; p <= point->GetNumberOfPoints(); ++p) {
      EXPECT_LT((point->GetPoint(p)->GetMathPoint() - ends[k]).Norm(), kResolution);
    }
  }
  // The edge is read only after both corner points have been made, since it needs both of its ends
  // registered to have a result.
  auto* edge = QelCast<QelEdgeCurve>(junction->GetResult());
  ASSERT_NE(edge, nullptr);
  ASSERT_EQ(records.size(), 2u);  // one point computation at each end of the profile
  for (const QelVyrRecord& record : records) {
    QelVyrReplayer replayer(record);
    ASSERT_NE(dynamic_cast<QelExtruderC0PointComputer*>(replayer.Load()), nullptr);
    QelVyrOutput silent;
    replayer.Run(silent);
    EXPECT_EQ(replayer.GetError(), nullptr);
    EXPECT_EQ(replayer.GetOutputCheck(), QelVyrOperator::QelCheckOK);
  }
  for (const QelCrvParam& t : edge->GetSampleParams(edge->GetLimits())) {
    const QelMathPoint p = edge->EvalPoint(t);
    QelCrvParam foot;
    // Each sample is projected onto the profile and compared with its foot, so the edge may cover
    // the profile with another parametrization.
    profile->GetParam(p, foot);
    EXPECT_LT((profile->EvalPoint(foot) - p).Norm(), kResolution);
  }
  // Released from the last built to the first, so that no object outlives the related ones it was
  // given.
  points.clear(), parallels.clear(), junction.reset(), side1.reset(), side2.reset();
}

/// The same with the second segment two units short of the corner, so that the parallel curves of
/// a profile end do not meet.
class BrokenJunctionTest : public SharpJunctionTest {
 protected:
  BrokenJunctionTest() : SharpJunctionTest(2) {}
};

TEST_F(BrokenJunctionTest, CurvesThatDoNotMeetGiveNoPointAndTheFaultOfTheCaller) {
  ErrorBuilder builder;
  auto side1 = Make(profile, first, {}, QelPGMExtruder::C1);
  auto side2 = Make(profile, second, {}, QelPGMExtruder::C1);
  auto junction = Make(profile, cornerPoint, {side1.get(), side2.get()}, QelPGMExtruder::C0);
  // Only the start of the profile is tried, so at most one end of the junction edge can ever be
  // registered.
  auto parallel1 = Make(profileEnds[0], first, {side1.get()}, QelPGMExtruder::C1);
  auto parallel2 = Make(profileEnds[0], second, {side2.get()}, QelPGMExtruder::C1);
  for (bool withCallBacks : {false, true}) {
    extruder->SetTopologyCallBacks(withCallBacks ? &builder : nullptr);
    try {
      // The call is expected to throw, so the returned object is not kept. The same inputs serve
      // both rounds, and only the source of the error changes.
      Make(profileEnds[0], cornerPoint, {parallel1.get(), parallel2.get(), junction.get()},
           QelPGMExtruder::C0);
      ADD_FAILURE() << "no error";
    } catch (const QelError& error) {
      EXPECT_STREQ(error.GetMsgId(),
                   withCallBacks ? "TopOpInSweepC0Point_ERR_7053" : "GeoOpInSweepC0Point_ERR_3028");
    }
  }
  // Cleared here because the builder is local while the extruder stays with the fixture.
  extruder->SetTopologyCallBacks(nullptr);
  // The junction edge has only one end registered: no result, and no error.
  EXPECT_EQ(junction->GetResult(), nullptr);
  parallel1.reset(), parallel2.reset(), junction.reset(), side1.reset(), side2.reset();
}

}  // namespace
}  // namespace galvorn
