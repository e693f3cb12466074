/*
 * Checks the spine data class step by step, then as a whole, on small hand-made profiles, planes
 * and guides whose results can be worked out by head. The step tests follow the order the
 * computation needs: sections and guides are given first, then the relimitation and the number of
 * G-points, then AllocateData sizes the arrays, and after that a single step is run and its arrays
 * are read. TestData opens the protected fields this takes. Later tests call ComputeData, which
 * finds the number of sections itself. Where plane surfaces are made, the test owns them and
 * removes them from the factory after clearing the intersections.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "sweep/spine/newer_spine_data.h"

namespace galvorn {
namespace {

using sample_chains::Polyline;

/// Lets a test give the data the number of G-points its computation would.
class TestData : public QelFrFSpineDataCx10 {
 public:
  using QelFrFSpineDataCx10::QelFrFSpineDataCx10;
  // Must be called before AllocateData, which takes the length of the per-section arrays from this
  // count: 4 sections with one guide give 4 contact entries. Tests that run ComputeData leave it
  // out.
  void SetVirtualBases(int n) { _NbVirtualBases = n; }
  const std::vector<int>& Orientations() const { return _GuideOrn; }
  // Returned by mutable reference so that a test can seed the flags by hand and see whether a
  // later step carries them along.
  std::vector<int>& Orthogonal() { return _TgGuideOrthogonal; }
};

using NewerSpineDataTest = GeometryTest;

// A fresh object without sections already reports the line flag as 1. One level set in the switch
// record must then come back from three places: the data itself and both diagnosis records.
TEST_F(NewerSpineDataTest, SwitchRecordGivesTheLevelAndTheReviewSwitch) {
  TestData data(factory, 0, nullptr, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(data.GetLineFlag(), 1);
  QelFrFSpineSwitches switches;
  switches.spineDataReview = 1;
  switches.level = 4975;
  data.SetSwitches(switches);
  EXPECT_EQ(data.GetVyrLevel(), 4975);
  EXPECT_EQ(data.GetDiagnosisRecord().GetLevel(), 4975);
  EXPECT_EQ(data.GetSecondDiagnosisRecord().GetLevel(), 4975);
  EXPECT_EQ(data.GetSwitches().spineDataReview, 1);
  // cos 5° is about 0.99619, so the tolerance of 1e-4 accepts a constant written with four
  // decimals.
  EXPECT_NEAR(QelFrFSpineDataCx10::kCosFiveDegrees, std::cos(5 * 3.14159265358979 / 180), 1e-4);
}

// Two profiles and two planes, ordered plane, profile, plane, profile, along one guide.
class NewerSpineDataAllocation : public NewerSpineDataTest {
 protected:
  // The base set-up runs first because the curves below are built with its factory and config. The
  // guide runs from z = -1 to z = 5 and so crosses the heights 0, 1, 2 and 3 of all four sections.
  void SetUp() override {
    NewerSpineDataTest::SetUp();
    a = Polyline(factory, config, {{0, 0, 1}, {1, 0, 1}});
    b = Polyline(factory, config, {{0, 0, 3}, {1, 0, 3}});
    guide = Polyline(factory, config, {{0, 0, -1}, {0, 0, 5}});
    // The planes are stored against their height: planes[0] lies at z = 2 and planes[1] at z = 0.
    // A mix-up between storage index and section place therefore shows in the results.
    planes[0] = QelMathPlane(QelMathPoint(0, 0, 2), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
    planes[1] = QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
  }
  // Gives the data both profiles, both planes and the guide, then sets 4 sections: 2 profiles plus
  // 2 planes, with no virtual section at either end. The caller still has to run AllocateData
  // before any step that fills arrays.
  std::unique_ptr<TestData> Make() {
    QelFrFCompositeCurve* chains[] = {a.Get(), b.Get()};
    auto data = std::make_unique<TestData>(factory, 2, chains, profileOrder, 2, planes, planeOrder);
    QelFrFCompositeCurve* guides[] = {guide.Get()};
    data->SetGuides(1, guides, nullptr, 0, 0);
    data->SetVirtualBases(4);
    return data;
  }
  QelChainRef a, b, guide;
  QelMathPlane planes[2];
  // Orders are one-based places in the merged sequence. Places 1 to 4 are planes[1], a, planes[0]
  // and b, which gives the heights 0, 1, 2, 3.
  const int profileOrder[2] = {2, 4}, planeOrder[2] = {3, 1};
};

TEST_F(NewerSpineDataAllocation, SizesTheArraysOnceAndMakesTheFirstPlaneSurface) {
  std::unique_ptr<TestData> data = Make();
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  // The first argument sizes the per-profile arrays, hence 2 directions and 2 closed flags. The
  // contact arrays take sections times guides, 4 x 1, and the G-points and inertia axes take one
  // entry per section.
  data->AllocateData(2, surfaces, intersections);
  EXPECT_EQ(data->GetGPoints().size(), 4u);
  EXPECT_EQ(data->GetGFstDers().size(), 4u);
  EXPECT_EQ(data->GetCCVParG().size(), 4u);
  EXPECT_EQ(data->GetCCVParP().size(), 4u);
  EXPECT_EQ(data->GetTgGuideOrthogonal().size(), 4u);
  EXPECT_EQ(data->GetProfileDirections().size(), 2u);
  EXPECT_EQ(data->GetProfileClosed().size(), 2u);
  EXPECT_EQ(data->GetInertiaAxes().size(), 4u);
  // One surface slot per plane; plane 0's surface is made.
  ASSERT_EQ(surfaces.size(), 2u);
  // ASSERT rather than EXPECT, because the next lines read through this pointer and a null one
  // would end the whole run instead of this test.
  ASSERT_NE(surfaces[0], nullptr);
  EXPECT_EQ(surfaces[1], nullptr);
  EXPECT_NEAR(surfaces[0]->GetOrigin().GetZ(), 2.0, 0.0);
  // One guide and one plane surface made so far give a single intersection object.
  EXPECT_EQ(intersections.size(), 1u);

  // A second pass keeps what the first computed; the first plane surface is made again.
  data->SetGPoint(2, QelMathPoint(7, 7, 7));
  // The intersections go before the surface they were made with; the tests keep this order
  // wherever they tear down.
  intersections.clear();
  factory->Remove(surfaces[0]);
  data->AllocateData(2, surfaces, intersections);
  EXPECT_NEAR(data->GetGPoint(2).GetX(), 7.0, 0.0);
  EXPECT_FALSE(surfaces.empty());
  intersections.clear();
  factory->Remove(surfaces[0]);
}

// Two planes are given here as well, yet no surface slot appears, since the surfaces serve to find
// guide crossings. The direction array has 4 entries, not 2: it follows the argument of
// AllocateData and not the number of profiles.
TEST_F(NewerSpineDataAllocation, WithoutGuidesNoContactArraysNorSurfaces) {
  QelFrFCompositeCurve* chains[] = {a.Get(), b.Get()};
  TestData data(factory, 2, chains, profileOrder, 2, planes, planeOrder);
  data.SetVirtualBases(4);
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  data.AllocateData(4, surfaces, intersections);
  EXPECT_TRUE(data.GetCCVParG().empty());
  EXPECT_EQ(data.GetProfileDirections().size(), 4u);
  EXPECT_TRUE(surfaces.empty());
  EXPECT_TRUE(intersections.empty());
}

// Dumps once before and once after allocation into the same text. The first pass supplies the NULL
// line, the second the indexed lines.
TEST_F(NewerSpineDataAllocation, DumpListsTheContactsOfEveryGuide) {
  std::unique_ptr<TestData> data = Make();
  std::ostringstream text;
  // The global output is redirected to a local stream. The former stream is kept and put back
  // before the checks, so that a failing check cannot leave the output pointing at a destroyed
  // object.
  std::ostream* former = QelVyrOutput::GetOut().SetStream(&text);
  data->Dump();
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  data->AllocateData(2, surfaces, intersections);
  // Index 3 is the last entry for 4 sections and one guide. The value 2.5 prints exactly, which
  // lets the test compare text, and the absence of an entry [4] shows that the loop stops at the
  // right count.
  data->GetCCVParG()[3] = QelFrFCCvParam(0, QelCrvParam(2.5));
  data->Dump();
  QelVyrOutput::GetOut().SetStream(former);
  intersections.clear();
  factory->Remove(surfaces[0]);
  const std::string dump = text.str();
  EXPECT_NE(dump.find("_CCVParG = NULL\n"), std::string::npos);
  EXPECT_NE(dump.find("_CCVParG[3] index= 0 param= 2.5\n"), std::string::npos);
  EXPECT_NE(dump.find("_CCVParP[3] index= 0 param= "), std::string::npos);
  EXPECT_EQ(dump.find("_CCVParP[4]"), std::string::npos);
}

// Runs ProcessPlane twice over the same data, the second time without ready surfaces and in
// reverse order, to show that the result depends neither on the call order nor on surfaces left
// from before.
TEST_F(NewerSpineDataAllocation, PlanesTakeTheirOrderAndTheGuideCrossings) {
  // Two planes only, ordered second then first, crossed by one guide along z.
  const QelMathPlane only[] = {QelMathPlane(QelMathPoint(0, 0, 2), QelMathVector(0, 0, 1)),
                               QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 2))};
  // Plane 0 goes to section 1 and plane 1 to section 0. The sections then climb from z = 0 to z =
  // 2, so section v must meet the guide at z = 2v.
  const int order[] = {2, 1};
  TestData data(factory, 0, nullptr, nullptr, 2, only, order);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  data.SetGuides(1, guides, nullptr, 0, 0);
  data.SetRelimitation(0, 0);
  data.SetVirtualBases(2);
  // The value -1 reverses the normal of plane 0, the first in storage, although it ends up as
  // section 1. Its normal (0, 0, 1) is therefore expected as (0, 0, -1).
  data.SetFirstPlaneOrientation(-1);
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  data.AllocateData(0, surfaces, intersections);
  std::unique_ptr<QelError> error;
  data.ProcessPlane(0, intersections, surfaces, error);
  data.ProcessPlane(1, intersections, surfaces, error);
  ASSERT_FALSE(error);
  // A later pass has lost its surfaces: the first plane makes its own again.
  intersections.clear();
  // Each slot is set to null in the same step that removes its surface, so that the following
  // calls see an empty slot and not a stale pointer.
  for (QelPlane*& surface : surfaces) factory->Remove(std::exchange(surface, nullptr));
  data.AllocateData(0, surfaces, intersections);
  // Takes away the surface AllocateData has just made for plane 0, which forces ProcessPlane(0) to
  // make one itself.
  factory->Remove(std::exchange(surfaces[0], nullptr));
  data.ProcessPlane(1, intersections, surfaces, error);
  data.ProcessPlane(0, intersections, surfaces, error);
  ASSERT_FALSE(error);
  // Section 0 is plane 1, section 1 is plane 0, whose normal is reversed.
  EXPECT_THAT(data.GetGPoint(1), IsNear(QelMathPoint(0, 0, 2), 0.0));
  // Plane 1 was given the direction (0, 0, 2), so a unit result also shows that the length of the
  // input does not reach the tangent.
  EXPECT_THAT(data.GetGFstDer(0), IsNear(QelMathVector(0, 0, 1), 1e-15));
  EXPECT_THAT(data.GetGFstDer(1), IsNear(QelMathVector(0, 0, -1), 1e-15));
  EXPECT_EQ(data.GetGDiagnosis(), (std::vector<int>{2, 2}));
  EXPECT_EQ(data.GetGValideTgt(), (std::vector<int>{1, 1}));
  for (int v = 0; v < 2; ++v) {
    EXPECT_THAT(guide->EvalPoint(data.GetCCVParG()[v]), IsNear(QelMathPoint(0, 0, 2.0 * v), 1e-9));
    // Normalized before comparing because the length of a curve tangent depends on the
    // parametrization; the direction alone is under test.
    EXPECT_THAT(data.GetTgAtIntersections()[v].Normalized(), IsNear(QelMathVector(0, 0, 1), 1e-9));
  }
  ASSERT_EQ(surfaces.size(), 2u);
  intersections.clear();
  for (QelPlane* surface : surfaces) factory->Remove(surface);
}

// The guide stays on x = 0 and cannot meet the plane x = 5. The failure comes back through the
// error argument instead of an exception, and the valid flag of the first plane remains 1 beside
// the 0 of the second.
TEST_F(NewerSpineDataAllocation, AGuideMissingAPlaneIsAnInvalidInput) {
  const QelMathPlane only[] = {QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1)),
                               QelMathPlane(QelMathPoint(5, 0, 0), QelMathVector(1, 0, 0))};
  const int order[] = {1, 2};
  TestData data(factory, 0, nullptr, nullptr, 2, only, order);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  data.SetGuides(1, guides, nullptr, 0, 0);
  data.SetRelimitation(0, 0);
  data.SetVirtualBases(2);
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  data.AllocateData(0, surfaces, intersections);
  std::unique_ptr<QelError> error;
  data.ProcessPlane(0, intersections, surfaces, error);
  EXPECT_FALSE(error);
  data.ProcessPlane(1, intersections, surfaces, error);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->IsA(), "QelGeoOpIntError");
  EXPECT_EQ(data.GetGValideTgt(), (std::vector<int>{1, 0}));
  intersections.clear();
  for (QelPlane* surface : surfaces) factory->Remove(surface);
}

// The guide runs along z like the sections but is declared to run against them (-1). The contact
// of profile 1 leaves the inversion flag at 0, and that of profile 0 sets it.
TEST_F(NewerSpineDataAllocation, ProfileContactsLieOnBothCurves) {
  std::unique_ptr<TestData> data = Make();
  data->SetGuideOrn({-1});
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  data->AllocateData(2, surfaces, intersections);
  // Profile 1 (z = 3) as section 3: the guide meets it at the profile's start.
  data->ComputeProfileGuideContacts(1, 3);
  EXPECT_THAT(b->EvalPoint(data->GetCCVParP()[3]), IsNear(QelMathPoint(0, 0, 3), 1e-9));
  // Compared for equality, not nearness: a contact at the end of the profile has to be the
  // extremity position itself, not a parameter close to it.
  EXPECT_EQ(data->GetCCVParP()[3], b->GetCurveExtremityPosition(0, 0));
  EXPECT_THAT(guide->EvalPoint(data->GetCCVParG()[3]), IsNear(QelMathPoint(0, 0, 3), 1e-6));
  EXPECT_EQ(data->GetGuideMustBeInverted()[0], 0);
  data->ComputeProfileGuideContacts(0, 1);
  EXPECT_EQ(data->GetGuideMustBeInverted()[0], 1);
  intersections.clear();
  factory->Remove(surfaces[0]);
}

// Checks the merge of the two order lists. Here storage order agrees with height, unlike in the
// fixture, so section v is expected at z = v throughout.
TEST_F(NewerSpineDataAllocation, SectionPassTakesProfilesAndPlanesByTheirOrders) {
  // Plane z = 0, profile z = 1, plane z = 2, profile z = 3.
  const QelMathPlane ordered[] = {QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1)),
                                  QelMathPlane(QelMathPoint(0, 0, 2), QelMathVector(0, 0, 1))};
  const int planeOrders[] = {1, 3}, profileOrders[] = {2, 4};
  QelFrFCompositeCurve* chains[] = {a.Get(), b.Get()};
  TestData data(factory, 2, chains, profileOrders, 2, ordered, planeOrders);
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  data.SetGuides(1, guides, nullptr, 0, 0);
  data.SetGuideOrn({1});
  data.SetVirtualBases(4);
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  data.AllocateData(2, surfaces, intersections);
  std::unique_ptr<QelError> error;
  data.ProcessBases(surfaces, intersections, 0, error);
  ASSERT_FALSE(error);
  // B2B holds 0 for a plane section and the one-based profile index otherwise. Sections 0 to 3 are
  // plane, profile 0, plane, profile 1, which reads 0, 1, 0, 2.
  EXPECT_EQ(data.GetB2B(), (std::vector<int>{0, 1, 0, 2}));
  // In this pass through profiles and planes together, plane sections carry the diagnosis -1,
  // whereas ProcessPlane on planes alone leaves 2.
  EXPECT_EQ(data.GetGDiagnosis()[0], -1);
  EXPECT_EQ(data.GetGDiagnosis()[2], -1);
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(data.GetGPoint(v).GetZ(), v, 1e-9) << v;
    EXPECT_THAT(guide->EvalPoint(data.GetCCVParG()[v]), IsNear(QelMathPoint(0, 0, v), 1e-6)) << v;
  }
  EXPECT_THAT(a->EvalPoint(data.GetCCVParP()[1]), IsNear(QelMathPoint(0, 0, 1), 1e-9));
  intersections.clear();
  for (QelPlane* surface : surfaces) factory->Remove(surface);
}

TEST_F(NewerSpineDataAllocation, GuideOrientationAndVirtualSections) {
  // The first guide starts on the first profile and runs with the sections, the second runs
  // against them from beyond the last.
  QelChainRef with = Polyline(factory, config, {{0, 0, 1}, {0, 0, 5}});
  QelChainRef against = Polyline(factory, config, {{1, 0, 5}, {1, 0, -1}});
  QelFrFCompositeCurve* chains[] = {a.Get(), b.Get()};
  QelFrFCompositeCurve* guides[] = {with.Get(), against.Get()};
  TestData data(factory, 2, chains, nullptr, 0, nullptr, nullptr);
  data.SetGuides(2, guides, nullptr, 0, 0);
  // Asks for a virtual section at both ends. The start is dropped because the first guide begins
  // on the first profile at z = 1; the end is kept because that guide goes on to z = 5, past the
  // last profile at z = 3.
  data.SetRelimitation(1, 1);
  data.ComputeGuidesOrientation();
  std::vector<int> orientation = {1, -1};
  EXPECT_EQ(data.Orientations(), orientation);
  int start = -1, end = -1;
  data.GetRelimitation(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 1);

  // With one profile only the tangents decide, against that of the first guide.
  QelFrFCompositeCurve* one[] = {a.Get()};
  TestData single(factory, 1, one, nullptr, 0, nullptr, nullptr);
  // Guide 0 now points down and counts as orientation 1. The other points up, its tangent is
  // opposite, and it gets -1, even though it alone agrees with the z direction.
  QelFrFCompositeCurve* reversed[] = {against.Get(), with.Get()};
  single.SetGuides(2, reversed, nullptr, 0, 0);
  single.ComputeGuidesOrientation();
  orientation = {1, -1};
  EXPECT_EQ(single.Orientations(), orientation);
}

// Each case overwrites the contacts of a closed square with chosen positions and checks three
// results: the orientation, the last contact and the inversion flag.
TEST_F(NewerSpineDataAllocation, ClosedGuidesRunningAgainstTheirContactsAreReversed) {
  QelChainRef ring = Polyline(factory, config, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, true);
  const auto middle = [&](int curve) {
    const double u = 0.5 * (ring->GetCurveExtremityParam(curve, 0).GetParam() +
                            ring->GetCurveExtremityParam(curve, 1).GetParam());
    return QelFrFCCvParam(curve, QelCrvParam(u));
  };
  // On the closed ring the start of curve 0 and the end of curve 3 are the same point but
  // different positions. Which of the two a contact uses decides whether the parameters run
  // steadily along the guide.
  const QelFrFCCvParam seam = ring->GetCurveExtremityPosition(0, 0);
  const QelFrFCCvParam end = ring->GetCurveExtremityPosition(3, 1);
  struct Case {
    int level, orientation;
    std::vector<QelFrFCCvParam> contacts;
    int orientationAfter;
    QelFrFCCvParam lastAfter;
  };
  const Case cases[] = {
      // Contacts that run backwards along a guide said to run forwards.
      {4200, 1, {middle(2), middle(1), middle(0)}, -1, middle(0)},
      // The same contacts agree with a guide said to run backwards; its seam contact, that of the
      // section met first, is moved to the guide's start.
      {4200, -1, {middle(2), middle(1), seam}, -1, seam},
      {4200, 1, {middle(0), middle(1), seam}, 1, end},
      // Before the stabilisation, any backward pair reverses the guide.
      {0, -1, {middle(2), middle(1), middle(0)}, 1, middle(0)},
  };
  for (const Case& c : cases) {
    // The profiles serve only to provide three sections, which is why a may appear twice; the
    // contacts do not come from them.
    QelFrFCompositeCurve* chains[] = {a.Get(), b.Get(), a.Get()};
    TestData data(factory, 3, chains, nullptr, 0, nullptr, nullptr);
    QelFrFCompositeCurve* guides[] = {ring.Get()};
    data.SetGuides(1, guides, nullptr, 0, 0);
    QelFrFSpineSwitches switches;
    switches.level = c.level;
    data.SetSwitches(switches);
    data.SetRelimitation(0, 0);
    data.SetVirtualBases(3);
    data.SetGuideOrn({c.orientation});
    std::vector<QelPlane*> surfaces;
    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
    data.AllocateData(3, surfaces, intersections);
    // Has to follow AllocateData, which sizes this array for 3 sections and one guide; each case
    // supplies exactly 3 contacts.
    data.GetCCVParG() = c.contacts;
    data.OrientClosedGuides();
    EXPECT_EQ(data.Orientations()[0], c.orientationAfter) << c.level << " " << c.orientation;
    EXPECT_EQ(data.GetCCVParG()[2], c.lastAfter) << c.level << " " << c.orientation;
    // The flag is expected only where the orientation changes to -1. A change from -1 to 1, as in
    // the last case, leaves it at 0.
    const int inverted = c.orientationAfter != c.orientation && c.orientationAfter == -1;
    EXPECT_EQ(data.GetGuideMustBeInverted()[0], inverted);
  }
}

// The oriented starts are (0, 0, 0) and (2, 0, 0), with the mean (1, 0, 0) as G-point. Both guides
// run along (1, 0, 5); removing the part along x leaves (0, 0, 5), normalized to (0, 0, 1).
TEST_F(NewerSpineDataAllocation, VirtualStartSectionSitsAtTheGuideEnds) {
  // Two parallel slanted guides that start side by side on a line along x, before the sections:
  // the start tangent is their common direction without its part along that line.
  QelChainRef left = Polyline(factory, config, {{0, 0, 0}, {1, 0, 5}});
  QelChainRef right = Polyline(factory, config, {{3, 0, 5}, {2, 0, 0}});
  QelFrFCompositeCurve* chains[] = {a.Get(), b.Get()};
  QelFrFCompositeCurve* guides[] = {left.Get(), right.Get()};
  TestData data(factory, 2, chains, nullptr, 0, nullptr, nullptr);
  data.SetGuides(2, guides, nullptr, 0, 0);
  QelFrFSpineSwitches switches;
  switches.level = QelVyrVersionLevel_Sweep_SpineData_SoftwareQuality;
  data.SetSwitches(switches);
  data.SetRelimitation(1, 0);
  data.SetGuideOrn({1, -1});
  // Two profiles plus the virtual start section, which takes index 0 and moves the profiles to 1
  // and 2.
  data.SetVirtualBases(3);
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  data.AllocateData(2, surfaces, intersections);
  data.ComputeExtremityInertia();
  EXPECT_THAT(data.GetGPoint(0), IsNear(QelMathPoint(1, 0, 0), 1e-9));
  EXPECT_THAT(data.GetGFstDer(0), IsNear(QelMathVector(0, 0, 1), 1e-9));
  EXPECT_EQ(data.GetGDiagnosis()[0], 2);
  EXPECT_EQ(data.GetGValideTgt()[0], 1);
  EXPECT_EQ(data.GetCCVParG()[0], left->GetCurveExtremityPosition(0, 0));
  // The right guide has orientation -1, so its contact with the start section is its end
  // extremity, and it is the one flagged for inversion.
  EXPECT_EQ(data.GetCCVParG()[1], right->GetCurveExtremityPosition(0, 1));
  EXPECT_EQ(data.GetGuideMustBeInverted(), (std::vector<int>{0, 1}));

  // The former computation gives the same for these straight guides.
  switches.level = 0;
  data.SetSwitches(switches);
  // Overwrites the result of the first computation, so that the check on the G-point below cannot
  // pass on the old value.
  data.SetGPoint(0, QelMathPoint());
  data.ComputeExtremityInertia();
  EXPECT_THAT(data.GetGPoint(0), IsNear(QelMathPoint(1, 0, 0), 1e-9));
  EXPECT_THAT(data.GetGFstDer(0), IsNear(QelMathVector(0, 0, 1), 1e-9));

  // Opposite straight guides give no direction.
  QelChainRef up = Polyline(factory, config, {{0, 0, 0}, {0, 0, 5}});
  QelChainRef down = Polyline(factory, config, {{2, 0, 0}, {2, 0, -5}});
  QelFrFCompositeCurve* opposite[] = {up.Get(), down.Get()};
  data.SetGuides(2, opposite, nullptr, 0, 0);
  data.SetGuideOrn({1, 1});
  int degenerate = 0, ambiguous = 0;
  QelMathPoint centre;
  data.ComputeExtremityDirection(0, 0, degenerate, ambiguous, centre);
  EXPECT_EQ(degenerate, 1);
  EXPECT_THAT(centre, IsNear(QelMathPoint(1, 0, 0), 1e-9));
}

// Sections given as planes whose G-points and G-tangents a test sets.
std::unique_ptr<TestData> Sections(QelGeoFactory* factory, const std::vector<QelMathPoint>& points,
                                   const std::vector<QelMathVector>& tangents) {
  const int n = static_cast<int>(points.size());
  // These planes provide the number of sections and nothing else; the geometry of each section is
  // the point and tangent set at the end.
  std::vector<QelMathPlane> planes(n);
  auto data = std::make_unique<TestData>(factory, 0, nullptr, nullptr, n, planes.data(), nullptr);
  data->SetRelimitation(0, 0);
  data->SetVirtualBases(n);
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  // Sizes the arrays before the loop writes to them. With no guide given, the local surface and
  // intersection lists stay empty, so nothing has to be removed here.
  data->AllocateData(0, surfaces, intersections);
  for (int v = 0; v < n; ++v) {
    data->SetGPoint(v, points[v]);
    data->SetGFstDer(v, tangents[v]);
  }
  return data;
}

TEST_F(NewerSpineDataTest, CoplanarSectionsAreAnInputError) {
  const QelMathVector z(0, 0, 1);
  struct Case {
    std::vector<QelMathPoint> points;
    std::vector<QelMathVector> tangents;
    bool guided, error;
  };
  // Two sections share a plane when their tangents are parallel and their offset has no part along
  // them: (1, 0, 0) has none along z, while (0, 0, 1) has 1. A single section fails too, having no
  // second one to give a direction.
  const Case cases[] = {
      {{{0, 0, 0}, {1, 0, 0}}, {z, z}, false, true},                        // one plane
      {{{0, 0, 0}, {1, 0, 0}}, {z, z}, true, false},                        // guides decide
      {{{0, 0, 0}, {0, 0, 1}}, {z, z}, false, false},                       // parallel planes
      {{{0, 0, 0}, {1, 0, 0}}, {z, QelMathVector(1, 0, 0)}, false, false},  // crossing planes
      {{{0, 0, 0}}, {z}, false, true},                                      // a single section
  };
  QelChainRef guide = Polyline(factory, config, {{0, 0, -1}, {0, 0, 5}});
  for (const Case& c : cases) {
    std::unique_ptr<TestData> data = Sections(factory, c.points, c.tangents);
    QelFrFCompositeCurve* guides[] = {guide.Get()};
    // Added after the allocation, which suffices here because the check takes the presence of a
    // guide, not its contacts.
    if (c.guided) data->SetGuides(1, guides, nullptr, 0, 0);
    std::unique_ptr<QelError> error;
    data->CheckCoplanarSections(error);
    EXPECT_EQ(static_cast<bool>(error), c.error) << c.points.size() << " " << c.guided;
    if (error) {
      EXPECT_STREQ(error->IsA(), "QelGeoOpInError");
    }
  }
}

// The normals x, y and x + y all lie across the z axis, so the three planes are parallel to one
// common direction. The middle section is then dropped: the count goes from 3 to 2 and section 2
// moves to index 1.
TEST_F(NewerSpineDataTest, APencilOfPlanesKeepsItsEndSections) {
  const QelMathPoint p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0);
  const QelMathPoint* guidePoints[] = {&p0, &p2};
  const QelMathVector x(1, 0, 0), y(0, 1, 0), xy = QelMathVector(1, 1, 0).Normalized();
  std::unique_ptr<TestData> fan = Sections(factory, {p0, p1, p2}, {x, y, xy});
  fan->SetGuides(0, nullptr, guidePoints, 2, 0);
  int collapsed = 0;
  fan->CollapsePencilOfPlanes(collapsed);
  EXPECT_EQ(collapsed, 1);
  EXPECT_EQ(fan->GetNbBases(), 2);
  EXPECT_EQ(fan->GetNbVirtualBases(), 2);
  EXPECT_THAT(fan->GetGPoint(1), IsNear(p2, 0.0));
  EXPECT_THAT(fan->GetGFstDer(1), IsNear(xy, 0.0));

  // Every entry of the last section moves, those of each guide included.
  QelChainRef guide = Polyline(factory, config, {{0, 0, -1}, {0, 0, 5}});
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  std::vector<QelMathPlane> planes(3);
  // Built directly rather than through Sections, because the guide must be known before
  // AllocateData for the contact arrays to exist at all.
  TestData guided(factory, 0, nullptr, nullptr, 3, planes.data(), nullptr);
  guided.SetRelimitation(0, 0);
  guided.SetGuides(1, guides, guidePoints, 2, 0);
  guided.SetVirtualBases(3);
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  guided.AllocateData(0, surfaces, intersections);
  const QelMathPoint points[] = {p0, p1, p2};
  const QelMathVector tangents[] = {x, y, xy};
  for (int v = 0; v < 3; ++v) {
    guided.SetGPoint(v, points[v]);
    guided.SetGFstDer(v, tangents[v]);
    // Every array gets a value at index 2 that differs from the one at index 1. An array left out
    // of the move would still show its old entry 1, for example 11 instead of 12 in B2B.
    guided.GetGDiagnosis()[v] = v;
    guided.GetGValideTgt()[v] = v == 2 ? 0 : 1;
    guided.GetB2B()[v] = 10 + v;
    guided.GetGravityProfil()[v] = QelMathPoint(0, 0, v);
    guided.GetTgAtIntersections()[v] = QelMathVector(0, v, 1);
    guided.GetTgGuideInutilisable()[v] = v == 2 ? 1 : 0;
    guided.Orthogonal()[v] = v == 2 ? 1 : 0;
    guided.GetCCVParG()[v] = QelFrFCCvParam(0, QelCrvParam(0.25 * v));
    guided.GetCCVParP()[v] = QelFrFCCvParam(v, QelCrvParam(0.5));
  }
  guided.CollapsePencilOfPlanes(collapsed);
  ASSERT_EQ(collapsed, 1);
  EXPECT_THAT(guided.GetGPoint(1), IsNear(p2, 0.0));
  EXPECT_THAT(guided.GetGFstDer(1), IsNear(xy, 0.0));
  EXPECT_EQ(guided.GetGDiagnosis()[1], 2);
  EXPECT_EQ(guided.GetGValideTgt()[1], 0);
  EXPECT_EQ(guided.GetB2B()[1], 12);
  EXPECT_THAT(guided.GetGravityProfil()[1], IsNear(QelMathPoint(0, 0, 2), 0.0));
  EXPECT_THAT(guided.GetTgAtIntersections()[1], IsNear(QelMathVector(0, 2, 1), 0.0));
  EXPECT_EQ(guided.GetTgGuideInutilisable()[1], 1);
  EXPECT_EQ(guided.Orthogonal()[1], 1);
  EXPECT_EQ(guided.GetCCVParG()[1].GetCrvParam().GetParam(), 0.5);
  EXPECT_EQ(guided.GetCCVParP()[1].GetCurveIndex(), 2);

  // The third normal is z, so the planes have no common direction and all three sections stay.
  std::unique_ptr<TestData> open = Sections(factory, {p0, p1, p2}, {x, y, QelMathVector(0, 0, 1)});
  open->SetGuides(0, nullptr, guidePoints, 2, 0);
  open->CollapsePencilOfPlanes(collapsed);
  EXPECT_EQ(collapsed, 0);
  EXPECT_EQ(open->GetNbBases(), 3);
}

// The return value grades the distance: 0 for points 2 apart, 1 for equal points, 2 for points
// only 1e-5 apart. In the last case the direction is still given, from the first index to the
// second, hence -z for the pair (3, 2).
TEST_F(NewerSpineDataTest, ChordDirectionsFlagCloseGPoints) {
  const QelMathVector z(0, 0, 1);
  std::unique_ptr<TestData> data =
      Sections(factory, {{0, 0, 0}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2 + 1e-5}}, {z, z, z, z});
  QelMathVector u;
  EXPECT_EQ(data->ComputeChordDirection(0, 1, u), 0);
  EXPECT_THAT(u, IsNear(z, 0.0));
  EXPECT_EQ(data->ComputeChordDirection(1, 2, u), 1);
  EXPECT_EQ(data->ComputeChordDirection(3, 2, u), 2);
  EXPECT_THAT(u, IsNear(-z, 1e-9));
}

TEST_F(NewerSpineDataTest, LineSectionsTakeATangentAcrossTheirSegment) {
  // Sections along z; a line section's fitted tangent lies across its segment, here along y.
  const QelMathVector x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  const QelMathVector slanted = QelMathVector(0, 1, 1).Normalized();
  struct Case {
    const char* name;
    std::vector<int> diagnoses;
    std::vector<QelMathVector> tangents;
    std::vector<QelMathVector> expected;
  };
  // Diagnosis 1 marks a line section, 2 a planar one. In the second case y has no part along the
  // chord z and is replaced, while the slanted tangent has a product of about 0.707 with it and is
  // kept.
  const Case cases[] = {
      // Parallel lines only: the chord from the first to the last G-point is the reference.
      {"lines", {1, 1, 1}, {y, y, y}, {z, z, z}},
      // Parallel planes: their mean normal is the reference. A line section well off it takes
      // the chord of its neighbours instead, and keeps its tangent within c-half of that chord.
      {"planes", {1, 2, 1}, {y, z, slanted}, {z, z, slanted}},
      // Planes apart: no reference, the chord between the neighbours of the line section.
      {"no reference", {2, 1, 2}, {z, y, x}, {z, z, x}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TestData> data =
        Sections(factory, {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}, c.tangents);
    QelFrFSpineSwitches switches;
    switches.level = QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_3;
    data->SetSwitches(switches);
    // Replaces the whole vector, so each case lists one diagnosis per section; these values decide
    // which tangents may be changed.
    data->GetGDiagnosis() = c.diagnoses;
    data->StabilizeLinearProfiles();
    for (int v = 0; v < 3; ++v)
      EXPECT_THAT(data->GetGFstDer(v), IsNear(c.expected[v], 1e-12)) << c.name << " " << v;
  }
}

TEST_F(NewerSpineDataTest, ProfilesGiveTheirFrameDiagnosisAndDirection) {
  // A straight profile; inner planar ones, thin (spread ratio 0.001) and less thin (0.02, under
  // the looser threshold of inner sections without guides); and a closed square.
  QelChainRef line = Polyline(factory, config, {{0, 0, 0}, {4, 0, 0}});
  QelChainRef thin = Polyline(factory, config, {{0, 0, 5}, {10, 0, 5}, {10, 0.01, 5}});
  QelChainRef narrow = Polyline(factory, config, {{0, 0, 7}, {10, 0, 7}, {10, 0.2, 7}});
  QelChainRef square =
      Polyline(factory, config, {{0, 0, 9}, {4, 0, 9}, {4, 4, 9}, {0, 4, 9}}, true);
  QelFrFCompositeCurve* chains[] = {line.Get(), thin.Get(), narrow.Get(), square.Get()};
  TestData data(factory, 4, chains, nullptr, 0, nullptr, nullptr);
  data.SetRelimitation(0, 0);
  data.SetVirtualBases(4);
  std::vector<QelPlane*> surfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  data.AllocateData(4, surfaces, intersections);
  // Profile k goes to section k, and B2B records it one-based as k + 1.
  for (int k = 0; k < 4; ++k) data.ProcessProfile(k, k, 0);
  EXPECT_EQ(data.GetGDiagnosis(), (std::vector<int>{1, 1, 1, 2}));
  // Thin and narrow share the diagnosis 1, but the tangent flag tells them apart: it is 1 for the
  // thin profile and 0 for the narrow one.
  EXPECT_EQ(data.GetGValideTgt(), (std::vector<int>{1, 1, 0, 1}));
  EXPECT_EQ(data.GetB2B(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_THAT(data.GetGPoint(3), IsNear(QelMathPoint(2, 2, 9), 1e-9));
  // The absolute value is taken because a planar frame leaves the sign of its normal open.
  EXPECT_NEAR(std::abs(data.GetGFstDer(3).Dot(QelMathVector(0, 0, 1))), 1.0, 1e-9);
  EXPECT_EQ(data.GetProfileClosed(), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_THAT(data.GetProfileDirections()[0], IsNear(QelMathVector(1, 0, 0), 1e-12));
  // The closed square's direction is its frame's second axis, in its plane, not the null chord.
  const QelMathVector closed = data.GetProfileDirections()[3];
  EXPECT_NEAR(closed.Norm(), 1.0, 1e-9);
  EXPECT_NEAR(closed.Dot(QelMathVector(0, 0, 1)), 0.0, 1e-9);
  EXPECT_THAT(data.GetInertiaAxes()[3].GetSecondDirection(), IsNear(closed, 0.0));
}

TEST_F(NewerSpineDataTest, GuideContactsPlaceTheGPointAndTurnItsTangent) {
  // One profile section whose G-point (1, 1, 5) and tangent the contacts correct.
  QelChainRef profile = Polyline(factory, config, {{0, 0, 5}, {6, 0, 5}, {6, 6, 5}}, false);
  QelFrFCompositeCurve* chains[] = {profile.Get()};
  const QelMathVector slanted = QelMathVector(0.3, 0.2, 0.9);
  const QelMathVector diagonal = QelMathVector(1, 1, 1).Normalized();
  struct Case {
    const char* what;
    std::vector<QelMathPoint> contacts;
    QelMathVector tangent;
    QelMathPoint point;
    QelMathVector expected;
  };
  // In the line case the direction is (1, 1, 0) and the tangent (1, 1, 1)/√3, which leaves (0, 0,
  // 1)/√3: the result is not normalized again. In the plane case (0.3, 0.2, 0.9) keeps its part
  // along z, (0, 0, 0.9), for the same reason.
  const Case cases[] = {
      // One place: onto the plane through it across the tangent.
      {"a point", {{2, 2, 2}}, {0, 0, 1}, {1, 1, 2}, {0, 0, 1}},
      // A line: the tangent loses its part along it; the plane goes through the first two.
      {"a line",
       {{0, 0, 0}, {6, 6, 0}},
       diagonal,
       {1, 1, 0},
       QelMathVector(0, 0, 1) / std::sqrt(3)},
      // A plane: onto it, the tangent along its normal as the mean orients it.
      {"a plane", {{0, 0, 0}, {6, 0, 0}, {0, 6, 0}}, slanted, {1, 1, 0}, {0, 0, 0.9}},
      // Not planar: nothing changes.
      {"a cloud", {{0, 0, 0}, {6, 0, 0}, {0, 6, 0}, {0, 0, 6}}, slanted, {1, 1, 5}, slanted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestData data(factory, 1, chains, nullptr, 0, nullptr, nullptr);
    data.SetRelimitation(0, 0);
    data.SetVirtualBases(1);
    std::vector<QelPlane*> surfaces;
    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
    data.AllocateData(1, surfaces, intersections);
    data.SetGPoint(0, QelMathPoint(1, 1, 5));
    data.SetGFstDer(0, c.tangent);
    std::vector<QelMathPoint> contacts = c.contacts;
    data.ValidAndCorrectGPoints(0, 0, contacts, QelMathVector(0, 0, 1));
    EXPECT_THAT(data.GetGPoint(0), IsNear(c.point, 1e-12));
    EXPECT_THAT(data.GetGFstDer(0), IsNear(c.expected, 1e-12));
  }
}

// Contacts that the affine space calls planar while one lies off that plane by more than the
// resolution: only possible while the space is measured with the default tolerance, coarser than a
// small model's, that is below the twentieth scale stage.
TEST_F(NewerSpineDataTest, ContactsOffTheirPlaneAreRefusedOnlyUnderTheDefaultTolerance) {
  // Declared before the profile so that it is destroyed after it, since locals go in reverse order
  // and the profile was built in this factory.
  QelGeoFactoryPtr small(
      VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(0.01)));
  QelChainRef profile = Polyline(small.get(), nullptr, {{0, 0, 5}, {6, 0, 5}, {6, 6, 5}}, false);
  QelFrFCompositeCurve* chains[] = {profile.Get()};
  // 1e-4 off: beyond the small model's resolution (1e-5), within the default one (1e-3).
  const std::vector<QelMathPoint> contacts = {{0, 0, 0}, {6, 0, 0}, {0, 6, 0}, {6, 6, 1e-4}};
  // The two levels lie just below and exactly at the threshold. Below it the contacts pass as
  // planar and the fourth is then refused; at it they are not planar, and the section is left
  // alone.
  const struct {
    int level;
    bool refused;
  } cases[] = {{QelVyrVersionLevel_Sweep_XScaleStep20 - 1, true},
               {QelVyrVersionLevel_Sweep_XScaleStep20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    TestData data(small.get(), 1, chains, nullptr, 0, nullptr, nullptr);
    QelFrFSpineSwitches switches;
    switches.level = c.level;
    data.SetSwitches(switches);
    data.SetRelimitation(0, 0);
    data.SetVirtualBases(1);
    // Four guides are announced without curves, to match the four contacts, which are passed in
    // directly.
    data.SetGuides(4, nullptr, nullptr, 0, 0);
    std::vector<QelPlane*> surfaces;
    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
    data.AllocateData(1, surfaces, intersections);
    data.SetGPoint(0, QelMathPoint(1, 1, 5));
    data.SetGFstDer(0, QelMathVector(0, 0, 1));
    std::vector<QelMathPoint> points = contacts;
    try {
      data.ValidAndCorrectGPoints(0, 0, points, QelMathVector(0, 0, 1));
      // Reached only if nothing was thrown, so it fails the case that expects a refusal. The
      // handler makes the opposite check, and both outcomes are thus covered.
      EXPECT_FALSE(c.refused);
      // Not planar under the model's own tolerance: nothing moves.
      EXPECT_THAT(data.GetGPoint(0), IsNear(QelMathPoint(1, 1, 5), 1e-12));
    } catch (const QelGeoOpInError& error) {
      EXPECT_TRUE(c.refused);
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInLoftNoCoplanarIntersect_ERR_3011");
    }
  }
}

// The whole computation on three squares about the z axis at z = 0, 10 and 25.
class NewerSpineDataComputation : public NewerSpineDataTest {
 protected:
  void SetUp() override {
    NewerSpineDataTest::SetUp();
    // The half sides are 1, 2 and 3. The sizes differ but each square is centred on the z axis, so
    // the G-points are (0, 0, z) exactly.
    for (int k = 0; k < 3; ++k) {
      const double z = heights[k], h = 1 + k;
      squares[k] =
          Polyline(factory, config, {{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}}, true);
    }
  }
  // Sets neither the number of G-points nor the arrays: ComputeData does both from the three
  // profiles. Each call returns fresh data, which lets one test compare two computations.
  std::unique_ptr<TestData> Make() {
    QelFrFCompositeCurve* chains[] = {squares[0].Get(), squares[1].Get(), squares[2].Get()};
    auto data = std::make_unique<TestData>(factory, 3, chains, nullptr, 0, nullptr, nullptr);
    data->SetSoftwareConfiguration(config);
    QelFrFSpineSwitches switches;
    switches.level = GetKqfVyrLevel();
    switches.spineDataReview = 1;
    data->SetSwitches(switches);
    data->SetGuides(0, nullptr, nullptr, 0, 0);
    data->SetFirstPlaneOrientation(0);
    data->SetRelimitation(0, 0);
    return data;
  }
  const double heights[3] = {0, 10, 25};
  QelChainRef squares[3];
};

TEST_F(NewerSpineDataComputation, SquaresOnOneAxisMakeALineUnlessTheImposedTangentsCrossIt) {
  std::unique_ptr<TestData> data = Make();
  data->ComputeData();
  EXPECT_EQ(data->GetLineFlag(), 1);
  for (int v = 0; v < 3; ++v) {
    EXPECT_THAT(data->GetGPoint(v), IsNear(QelMathPoint(0, 0, heights[v]), 1e-12));
    EXPECT_THAT(data->GetGFstDer(v), IsNear(QelMathVector(0, 0, 1), 1e-12));
    EXPECT_EQ(data->GetGValideTgt()[v], 1);
  }

  // Tangents imposed across the axis at both ends: no line, and both flagged.
  std::unique_ptr<TestData> imposed = Make();
  // Both imposed tangents are at right angles to the axis, so neither can agree with a straight
  // spine along z. That clears the line flag and sets one incompatibility flag per end.
  imposed->SetImposedTangents(0, -1, QelMathVector(1, 0, 0), QelMathVector(0, -1, 0));
  imposed->ComputeData();
  EXPECT_EQ(imposed->GetLineFlag(), 0);
  EXPECT_EQ(imposed->GetImposedTgIncompatible(), (std::array<int, 2>{1, 1}));
}

// With no sections, the two ends of the guides must supply them. Two guides give the means of
// their end points, (2, 0, 0) and (2, 0, 9); a single guide is refused with an exception.
TEST_F(NewerSpineDataTest, TwoGuidesWithoutSectionGiveTheSpineOfTheirEnds) {
  QelChainRef left = Polyline(factory, config, {{0, 0, 0}, {0, 0, 9}});
  QelChainRef right = Polyline(factory, config, {{4, 0, 9}, {4, 0, 0}});
  QelFrFCompositeCurve* guides[] = {left.Get(), right.Get()};
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    TestData data(factory, 0, nullptr, nullptr, 0, nullptr, nullptr);
    data.SetSoftwareConfiguration(config);
    QelFrFSpineSwitches switches;
    switches.level = GetKqfVyrLevel();
    switches.spineDataReview = 1;
    data.SetSwitches(switches);
    data.SetGuides(count, guides, nullptr, 0, 0);
    if (count == 1) {
      EXPECT_THROW(data.ComputeData(), QelGeoOpIntError);
      continue;
    }
    data.ComputeData();
    // Without sections the guides follow guide 0: the second runs against it.
    EXPECT_EQ(data.Orientations(), (std::vector<int>{1, -1}));
    ASSERT_EQ(data.GetNbVirtualBases(), 2);
    EXPECT_THAT(data.GetGPoint(0), IsNear(QelMathPoint(2, 0, 0), 1e-12));
    EXPECT_THAT(data.GetGPoint(1), IsNear(QelMathPoint(2, 0, 9), 1e-12));
    EXPECT_EQ(data.GetLineFlag(), 1);
  }
}

// The given normals are down, up, down while the planes climb from z = 0 to 10. When free, all
// three turn up and the spine is a line. When the first is fixed, it stays down against the climb,
// and the line flag falls to 0.
TEST_F(NewerSpineDataTest, PlaneNormalsTurnAlongTheSpineUnlessTheFirstIsFixed) {
  const QelMathVector up(0, 0, 1);
  QelMathPlane planes[] = {QelMathPlane({0, 0, 0}, -up), QelMathPlane({0, 0, 5}, up),
                           QelMathPlane({0, 0, 10}, -up)};
  int orders[] = {1, 2, 3};
  for (int fixed : {0, 1}) {
    SCOPED_TRACE(fixed);
    TestData data(factory, 0, nullptr, nullptr, 3, planes, orders);
    data.SetSoftwareConfiguration(config);
    QelFrFSpineSwitches switches;
    switches.level = GetKqfVyrLevel();
    switches.spineDataReview = 1;
    data.SetSwitches(switches);
    data.SetGuides(0, nullptr, nullptr, 0, 0);
    data.SetRelimitation(0, 0);
    data.SetFirstPlaneOrientation(fixed);
    data.ComputeData();
    EXPECT_THAT(data.GetGFstDer(0), IsNear(fixed ? -up : up, 0.0));
    EXPECT_THAT(data.GetGFstDer(1), IsNear(up, 0.0));
    EXPECT_THAT(data.GetGFstDer(2), IsNear(up, 0.0));
    EXPECT_EQ(data.GetLineFlag(), fixed ? 0 : 1);
  }
}

// Nearly parallel planes count as straight here once a profile reaches across their common line.
// At half width 3 the flat one ends far short of x = 286, at 300 it spans from -300 to 300 and
// contains it.
TEST_F(NewerSpineDataTest, TwoNearlyParallelProfilesAreStraightWhenOneStraddlesTheirPlanesLine) {
  // Squares in z = 0 and in the plane turned by 2 degrees about the y direction through
  // (0, 0, 10); the planes meet in the line x = 10 / tan 2deg, z = 0, some 286 away.
  const double tilt = 2 * QelDegreeToRadian;
  const QelMathVector across(std::cos(tilt), 0, -std::sin(tilt));
  const struct {
    double half;
    int straight;
  } cases[] = {{3, 0}, {300, 1}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.half);
    const double h = each.half;
    QelChainRef flat =
        Polyline(factory, config, {{-h, -3, 0}, {h, -3, 0}, {h, 3, 0}, {-h, 3, 0}}, true);
    const QelMathPoint c(0, 0, 10);
    // The turned square keeps its half side of 3 in both cases, so the width of the flat profile
    // is the one thing that can change the answer.
    QelChainRef turned =
        Polyline(factory, config,
                 {c - across * 3 - QelMathVector(0, 3, 0), c + across * 3 - QelMathVector(0, 3, 0),
                  c + across * 3 + QelMathVector(0, 3, 0), c - across * 3 + QelMathVector(0, 3, 0)},
                 true);
    QelFrFCompositeCurve* chains[] = {flat.Get(), turned.Get()};
    TestData data(factory, 2, chains, nullptr, 0, nullptr, nullptr);
    data.SetSoftwareConfiguration(config);
    QelFrFSpineSwitches switches;
    switches.level = GetKqfVyrLevel();
    switches.spineDataReview = 1;
    data.SetSwitches(switches);
    data.SetRelimitation(0, 0);
    data.SetVirtualBases(2);
    std::vector<QelPlane*> surfaces;
    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
    data.AllocateData(2, surfaces, intersections);
    for (int k = 0; k < 2; ++k) data.ProcessProfile(k, k, 0);
    // Both sections must be found planar (2) first, since the check compares their planes;
    // otherwise its answer would say nothing about the case.
    ASSERT_EQ(data.GetGDiagnosis(), (std::vector<int>{2, 2}));
    EXPECT_EQ(data.CheckTwo3DTangentProfiles(0, 1), each.straight);
  }
}

}  // namespace
}  // namespace galvorn
