/*
 * Checks which vertices of a profile set QelFrFSweepVivicity reports at the end of the domain of
 * index 0, and how it flags the stretches between them. Each case builds three chains, and Report
 * gathers them into a set, gives each one an orientation and an attached value, runs the detector,
 * sets the domain and only then queries it. The cases differ in where the corner lies and in
 * whether profiles stand exactly at the ends of the domain.
 */
#include "galvorn/sweep/shape/sharp_profile_points.h"

#include <gtest/gtest.h>

#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Polyline;

// Three open profiles of two curves at z = 0, 5 and 10, standing at 0, 0.5 and 1.
class SharpProfilePointsTest : public GeometryTest {
 protected:
  // The middle vertex lies at (5, 0, z) here as in Corner, so only the turn of the tangent
  // differs, and the z of a reported point tells which profile it came from.
  QelChainRef Straight(double z) {
    return Polyline(factory, config, {{0, 0, z}, {5, 0, z}, {10, 0, z}});
  }
  QelChainRef Corner(double z) {
    return Polyline(factory, config, {{0, 0, z}, {5, 0, z}, {5, 5, z}});
  }

  /// Points and flags at the end of the domain [start, end] of index 0.
  void Report(std::vector<QelChainRef> chains, std::vector<int> orientations,
              const std::vector<double>& at, double start, double end,
              QelListValQelMathPoint& points, QelRawCollint& flags) {
    std::vector<QelFrFCompositeCurve*> raw;
    for (QelChainRef& chain : chains) raw.push_back(chain.Get());
    QelFrFSetOfBaseCurves* set =
        CreateSetOfBaseCurves(owner, static_cast<int>(raw.size()), raw.data(), orientations.data(),
                              0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0.0, 0);
    // The values place the profiles along the sweep and are set before the detector is built on
    // the set.
    for (int i = 0; i < set->GetNumberOfProfiles(); ++i)
      set->GetProfile(i)->SetAttachedValue(at[i]);
    QelFrFSweepVivicity detector(factory, set, 0);
    detector.Run();
    detector.SetDomain(QelMathInterval(start, end), 0);
    detector.GetVivicity(points, flags, 1);
    QelListValQelMathPoint none;
    QelRawCollint noFlags;
    detector.GetVivicity(none, noFlags, 0);  // the open start vertex of domain 0
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(noFlags.IsEmpty());
    Remove(set);
  }

  QelFrFObject owner{factory, config};
};

TEST_F(SharpProfilePointsTest, ACornerIsReportedWhereTheClassificationChanges) {
  struct Case {
    const char* name;
    std::vector<QelChainRef> chains;
    // With -1 the chain (5, 5, 5), (5, 0, 5), (0, 0, 5) is followed in the same direction as
    // Corner(5), so both cases expect the same result.
    std::vector<int> orientations;
    std::vector<double> at;
    double start;
    std::vector<QelMathPoint> points;
    // Holds one entry more than points, since the points cut the domain into stretches. With a
    // corner only on the profile at 1, the point at 0.5 gives 1 for the smooth stretch from 0 to
    // 0.5 and 0 for the one from 0.5 to 1.
    std::vector<int> flags;
  } cases[] = {
      {"all smooth",
       {Straight(0), Straight(5), Straight(10)},
       {1, 1, 1},
       {0, 0.5, 1},
       0.0,
       {},
       {1}},
      {"corner in the middle",
       {Straight(0), Corner(5), Straight(10)},
       {1, 1, 1},
       {0, 0.5, 1},
       0.0,
       {{5, 0, 5}},
       {0, 0}},
      {"reversed corner",
       {Straight(0), Polyline(factory, config, {{5, 5, 5}, {5, 0, 5}, {0, 0, 5}}), Straight(10)},
       {1, -1, 1},
       {0, 0.5, 1},
       0.0,
       {{5, 0, 5}},
       {0, 0}},
      {"corner at the end",
       {Straight(0), Straight(5), Corner(10)},
       {1, 1, 1},
       {0, 0.5, 1},
       0.0,
       {{5, 0, 5}},
       {1, 0}},
      // No profile stands at or before the start (or at or after the end): the first (or
      // last) one stands in for the missing neighbour, and a profile inside the domain next to
      // a change is reported.
      {"nothing before",
       {Straight(0), Corner(5), Straight(10)},
       {1, 1, 1},
       {0.1, 0.5, 1},
       0.0,
       {{5, 0, 0}, {5, 0, 5}},
       {1, 0, 0}},
      {"nothing after, corner on the last",
       {Straight(0), Straight(5), Corner(10)},
       {1, 1, 1},
       {0, 0.5, 0.9},
       0.0,
       {{5, 0, 5}, {5, 0, 10}},
       {1, 0, 0}},
      {"nothing after, all smooth",
       {Straight(0), Straight(5), Straight(10)},
       {1, 1, 1},
       {0, 0.5, 0.9},
       0.0,
       {},
       {1}},
  };
  for (Case& each : cases) {
    QelListValQelMathPoint points;
    QelRawCollint flags;
    Report(each.chains, each.orientations, each.at, each.start, 1.0, points, flags);
    // A wrong count ends the test here, because the loop indexes both lists; points counts from 1
    // and the vector from 0.
    ASSERT_EQ(points.Size(), static_cast<int>(each.points.size())) << each.name;
    for (int k = 1; k <= points.Size(); ++k)
      EXPECT_LT(points[k].DistanceTo(each.points[k - 1]), 1e-12) << each.name;
    EXPECT_EQ(flags, QelRawCollint(std::vector<int>(each.flags))) << each.name;
  }
}

}  // namespace
}  // namespace galvorn
