/*
 * Runs the spine data on small hand-made sections and guides, with results that can be worked out
 * by hand. Apart from the version test, a test builds the data from profiles and planes, adds any
 * guides and relimitation, sets the configuration and then calls ComputeData. After that it reads
 * the G-points, G-tangents and diagnoses by section index. The squares and guides share the axis x
 * = 3, y = -2, so only the height changes from section to section.
 */
#include <gtest/gtest.h>

#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/spine/older_spine_data.h"

namespace galvorn {
namespace {

using sample_chains::Polyline;

class OlderSpineDataTest : public GeometryTest {
 protected:
  /// A closed square of side 6 about (3, -2, z).
  QelChainRef Square(double z) const {
    // The corners average to ((0+6+6+0)/4, (-5-5+1+1)/4) = (3, -2), the G-point expected of a
    // profile.
    return Polyline(factory, config, {{0, -5, z}, {6, -5, z}, {6, 1, z}, {0, 1, z}}, true);
  }
  /// Two straight guides through opposite corners of the squares; the second runs downwards.
  std::vector<QelChainRef> Guides() const {
    // At one height the guides pass (0, -5) and (6, 1), whose middle is again (3, -2).
    return {Polyline(factory, config, {{0, -5, 0}, {0, -5, 30}}),
            Polyline(factory, config, {{6, 1, 30}, {6, 1, 0}})};
  }
  // The last level below the threshold; the version table ends on it with 6.
  QelSoftwareConfiguration* const older =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_ImplicitSpine_VersionCx10 - 1);
};

TEST_F(OlderSpineDataTest, VersionFollowsTheLevel) {
  const struct {
    int level;
    int version;
  } cases[] = {{0, 0},
               {QelVyrVersionLevel_Loft_SpineVersion1Pointe - 1, 0},
               {QelVyrVersionLevel_Loft_SpineVersion1Pointe, 1},
               {QelVyrVersionLevel_Spine_Implicit_PlaneCase, 3},
               {QelVyrVersionLevel_ImplicitSpineOperator_AdaptativePlaneDetection, 5},
               {QelVyrVersionLevel_ImplicitSpine_NaturalTgtEstimation, 6},
               {QelVyrVersionLevel_ImplicitSpine_VersionCx10 - 1, 6}};
  for (const auto& each : cases) {
    // Fresh data for each level, so no version carries over; GetVersion needs no ComputeData.
    QelFrFSpineData data(factory, 0, nullptr, nullptr, 0, nullptr, nullptr);
    data.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(each.level));
    EXPECT_EQ(data.GetVersion(), each.version) << each.level;
  }
}

TEST_F(OlderSpineDataTest, WithoutSectionsTheGuideEndsMakeTwoVirtualSections) {
  std::vector<QelChainRef> guides = Guides();
  QelFrFCompositeCurve* chains[] = {guides[0].Get(), guides[1].Get()};
  {
    QelFrFSpineData one(factory, 0, nullptr, nullptr, 0, nullptr, nullptr);
    // One guide without sections is refused; two, as below, are enough.
    one.SetGuides(1, chains, nullptr, 0, 0);
    one.SetSoftwareConfiguration(older);
    try {
      one.ComputeData();
      // Reached only if ComputeData returns without raising.
      ADD_FAILURE() << "no error";
    } catch (const QelGeoOpIntError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpIntLoftInvalidError_ERR_3501");
    }
  }
  QelFrFSpineData data(factory, 0, nullptr, nullptr, 0, nullptr, nullptr);
  data.SetGuides(2, chains, nullptr, 0, 0);
  data.SetSoftwareConfiguration(older);
  data.ComputeData();
  // Fatal on a wrong count, because the reads below index both virtual sections.
  ASSERT_EQ(data.GetNbVirtualBases(), 2);
  // The middle of the lower ends (0, -5, 0) and (6, 1, 0); for the second guide that is its end,
  // not its start.
  EXPECT_THAT(data.GetGPoint(0), IsNear(QelMathPoint(3, -2, 0), 1e-9));
  EXPECT_THAT(data.GetGPoint(1), IsNear(QelMathPoint(3, -2, 30), 1e-9));
  // The mean of the pairs' sums of unit tangents, not normalised.
  EXPECT_THAT(data.GetGFstDer(0), IsNear(QelMathVector(0, 0, 2), 1e-9));
  // The second guide's own tangent is (0, 0, -1). It has to be turned before the sum, or the two
  // would cancel to zero instead of giving 2.
  EXPECT_THAT(data.GetGFstDer(1), IsNear(QelMathVector(0, 0, 2), 1e-9));
  EXPECT_EQ(data.GetGDiagnosis()[0], 2);
}

// A plane listed before a profile: section 0 is the plane, section 1 the profile.
TEST_F(OlderSpineDataTest, SectionsFollowTheirOrders) {
  QelChainRef square = Square(20);
  QelFrFCompositeCurve* chains[] = {square.Get()};
  const QelMathPlane plane(QelMathPoint(3, -2, 10), QelMathVector(0, 0, 1));
  // Orders count from 1 across both kinds of section, so order 2 becomes index 1.
  const int profileOrder[] = {2}, planeOrder[] = {1};
  QelFrFSpineData data(factory, 1, chains, profileOrder, 1, &plane, planeOrder);
  data.SetSoftwareConfiguration(older);
  data.ComputeData();
  EXPECT_THAT(data.GetGPoint(0), IsNear(QelMathPoint(3, -2, 10), 1e-12));
  // Beside a profile the plane gets -1; two planes alone get 2 in the next test.
  EXPECT_EQ(data.GetGDiagnosis()[0], -1);
  EXPECT_THAT(data.GetGPoint(1), IsNear(QelMathPoint(3, -2, 20), 1e-9));
  // The absolute value leaves open which way the profile's normal points.
  EXPECT_NEAR(std::abs(data.GetGFstDer(1).GetZ()), 1.0, 1e-12);
  EXPECT_EQ(data.GetGDiagnosis()[1], 2);
  EXPECT_EQ(data.GetB2B()[1], 1);
  // A profile index past the profiles changes nothing.
  data.ProcessProfile(1, 0);
  EXPECT_THAT(data.GetGPoint(0), IsNear(QelMathPoint(3, -2, 10), 1e-12));
}

TEST_F(OlderSpineDataTest, TwoPlanesAloneAreTrusted) {
  // Both origins lie about 10 from (3, -2), at 0 and 60 degrees, but the second normal is not the
  // circle's tangent there. A tangent derived from the origins would therefore differ from the
  // plane's normal.
  const QelMathPlane planes[] = {QelMathPlane(QelMathPoint(13, -2, 7), QelMathVector(0, 1, 0)),
                                 QelMathPlane(QelMathPoint(8, 6.66, 7), QelMathVector(-1, 1, 0))};
  const int orders[] = {1, 2};
  QelFrFSpineData data(factory, 0, nullptr, nullptr, 2, planes, orders);
  data.SetSoftwareConfiguration(older);
  data.ComputeData();
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(data.GetGDiagnosis()[k], 2);
    EXPECT_THAT(data.GetGFstDer(k), IsNear(planes[k].GetNormal(), 1e-12));
  }
}

TEST_F(OlderSpineDataTest, GuidesOrientAgainstTheSectionsAndMeetTheProfiles) {
  QelChainRef low = Square(10), high = Square(20);
  QelFrFCompositeCurve* chains[] = {low.Get(), high.Get()};
  std::vector<QelChainRef> guides = Guides();
  QelFrFCompositeCurve* guideChains[] = {guides[0].Get(), guides[1].Get()};
  QelFrFSpineData data(factory, 2, chains, nullptr, 0, nullptr, nullptr);
  data.SetGuides(2, guideChains, nullptr, 0, 0);
  // Asks for a virtual section at each end, which with the two profiles makes four.
  data.SetRelimitation(1, 1);
  data.SetSoftwareConfiguration(older);
  data.ComputeData();
  ASSERT_EQ(data.GetNbVirtualBases(), 4);
  EXPECT_EQ(data.GetGuideMustBeInverted()[0], 0);
  // The second guide runs from z = 30 down to 0, while the profiles rise from 10 to 20.
  EXPECT_EQ(data.GetGuideMustBeInverted()[1], 1);
  // Indices 0 and 3 are the guide ends, 1 and 2 the profiles.
  const double heights[] = {0, 10, 20, 30};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_THAT(data.GetGPoint(k), IsNear(QelMathPoint(3, -2, heights[k]), 1e-9));
    // Normalised first, since a tangent summed from two guides can have length 2.
    EXPECT_NEAR(std::abs(data.GetGFstDer(k).Normalized().GetZ()), 1.0, 1e-9);
  }
  // The stored guide tangents follow the sections, the reversed guide's included.
  EXPECT_THAT(data.GetTgAtIntersections()[1], IsNear(QelMathVector(0, 0, 1), 1e-12));
}

}  // namespace
}  // namespace galvorn
