#include "galvorn/sweep/shape/extract_comb_for_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

TEST(GuideTgtTest, KeepsItsOwnPlaneAndOnlyTheContinuitiesItKnows) {
  QelMathPlane plane(QelMathPoint(1, 2, 3), QelMathVector(0, 0, 1));
  QelGuideTgt record(&plane);
  ASSERT_NE(record.plane, nullptr);
  EXPECT_NE(record.plane, &plane);
  EXPECT_NEAR((record.plane->GetNormal() - plane.GetNormal()).Norm(), 0.0, 1e-15);
  EXPECT_EQ(record.continuity, 1);
  record.SetContinuity(2);
  record.SetContinuity(3);
  EXPECT_EQ(record.continuity, 2);
  EXPECT_EQ(QelGuideTgt(nullptr).plane, nullptr);
}

class ExtractCombForSweepTest : public GeometryTest {
 protected:
  /// Profiles that all start at the origin and leave it along the given derivatives.
  QelFrFSetOfBaseCurves* Fan(const std::vector<QelMathVector>& legs) {
    std::vector<QelFrFCompositeCurve*> raw;
    for (const QelMathVector& leg : legs) {
      const QelMathPoint end = QelMathPoint(0, 0, 0) + leg;
      _Chains.push_back(
          sample_chains::Polyline(factory, config, {{0, 0, 0}, end, end + QelMathVector(0, 0, 1)}));
      raw.push_back(_Chains.back().Get());
    }
    std::vector<int> orientations(raw.size(), 1);
    QelFrFSetOfBaseCurves* set =
        CreateSetOfBaseCurves(owner, static_cast<int>(raw.size()), raw.data(), orientations.data(),
                              0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0.0, 0);
    _Sets.push_back(set);
    return set;
  }

  /// The tangency plane set on the first vertex, or null, after a run with a start point guide.
  std::unique_ptr<QelMathPlane> PlaneAtStart(QelFrFSetOfBaseCurves* set) {
    QelFrFExtractCombForSweep extraction(factory, config);
    QelMathPoint origin(0, 0, 0);
    QelBreakInfo** infos = nullptr;
    EXPECT_EQ(extraction.GetBreakInfo(infos), 0);
    extraction.SetData(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, set, nullptr, nullptr,
                       &origin, nullptr, 0);
    extraction.Run();
    extraction.Run();  // a second run changes nothing
    EXPECT_EQ(extraction.GetBreakInfo(infos), 1);
    std::unique_ptr<QelMathPlane> plane;
    EXPECT_TRUE(infos[0]->IsOnGuide());
    if (infos[0]->TransversalTgt()) {
      plane = std::make_unique<QelMathPlane>(*infos[0]->TransversalTgt());
      EXPECT_EQ(infos[0]->GetReferenceContinuity(), 1);
    }
    for (int v = 0; v < 3; ++v) delete infos[v];
    delete[] infos;
    return plane;
  }

  ~ExtractCombForSweepTest() override {
    for (QelFrFSetOfBaseCurves* set : _Sets) Remove(set);
  }

  QelFrFObject owner{factory, config};

 private:
  std::vector<QelChainRef> _Chains;
  std::vector<QelFrFSetOfBaseCurves*> _Sets;
};

TEST_F(ExtractCombForSweepTest, APointGuideGetsThePlaneOfTheProfilesLeavingIt) {
  // Coplanar legs in y = 0: the plane's normal is the y axis.
  std::unique_ptr<QelMathPlane> plane = PlaneAtStart(Fan({{10, 0, 0}, {10, 0, 5}, {10, 0, 10}}));
  ASSERT_NE(plane, nullptr);
  EXPECT_NEAR(std::fabs(plane->GetNormal().GetY()), 1.0, 1e-12);
  // Legs that span space, and a single profile, give none.
  EXPECT_EQ(PlaneAtStart(Fan({{10, 0, 0}, {0, 10, 0}, {0, 0, 10}})), nullptr);
  EXPECT_EQ(PlaneAtStart(Fan({{10, 0, 0}})), nullptr);
}

TEST_F(ExtractCombForSweepTest, GettersBeforeARun) {
  QelFrFExtractCombForSweep extraction(factory, config);
  QelFrFSetOfBaseCurves* set = Fan({{10, 0, 0}, {10, 0, 5}});
  extraction.SetData(0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, set, nullptr, nullptr,
                     nullptr, nullptr, 0);
  QelFrFNurbsMultiForm* slot[1] = {nullptr};
  QelFrFNurbsMultiForm** combs = slot;  // cleared by the getter
  EXPECT_EQ(extraction.GetProfileComb(0, 2, combs), 1);
  EXPECT_EQ(combs, nullptr);
  EXPECT_EQ(extraction.GetProfileComb(5, 1, combs), 0);
  QelFrFNormalMultiComb** guides = nullptr;
  int count = -1;
  EXPECT_EQ(extraction.GetGuideCombs(guides, count), 1);
  EXPECT_EQ(guides, nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace galvorn
