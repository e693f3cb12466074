#include <gtest/gtest.h>

#include "galvorn/platform/base/report.h"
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
  int ComputeSpineFromTwoTangents() override { return 1; }
  void ComputeLineSpine(int, int) override {}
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
    QelReportCounter reports;
    spine.SetSpineVersion(3);
    spine.SetSpineVersion(7);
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
  spine.SetRelimitationMode(0);
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(spine.GetNbGPoints(), 2);
  spine.SetRelimitationMode(9);  // unknown: nothing changes
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start + end, 2);

  const QelMathPlane plane;
  spine.SetExtremityTangent(1, &plane);
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 1);
  spine.SetExtremityTangent(2, &plane);
  EXPECT_EQ(spine.GetExtremityWithTangentImposed(), 0);
  spine.GetRelimitation(start, end);
  EXPECT_EQ(start + end, 0);
  spine.SetExtremityTangent(2, nullptr);
  EXPECT_EQ(spine.GetExtremityOnSupport(), 2);
}

TEST_F(ImplicitSpineBaseTest, GuidesModeOfAnotherValueResetsTheModeOnly) {
  const QelFrFObject owner(factory, config);
  OptionsOnly spine(owner);
  spine.SetGuidesMode(2);
  EXPECT_EQ(spine.GetGuidesMode(), 1);
  EXPECT_TRUE(spine.AreGuidesIgnored());
  spine.SetGuidesMode(5);
  EXPECT_EQ(spine.GetGuidesMode(), 0);
  EXPECT_TRUE(spine.AreGuidesIgnored());
  EXPECT_EQ(spine.GetSpine(), nullptr);
  EXPECT_EQ(spine.GetSpineCompositeCurve(), nullptr);
}

}  // namespace
}  // namespace galvorn
