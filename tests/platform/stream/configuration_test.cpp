/*
 * Checks how long software configurations live and how their levels are ordered. A created
 * configuration lives by its count of references, which holders take and drop, while one obtained
 * by its level is shared and outlasts surplus releases. The table of levels fixes only which of
 * two constants is the smaller, not their values.
 */
#include "galvorn/platform/stream/configuration.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

#include "galvorn/platform/base/error.h"

namespace galvorn {
namespace {

TEST(Configuration, ANewOneHasTheOldestLevelAndLivesWhileItIsHeld) {
  EXPECT_EQ(GetVyrLevel(nullptr), 0);
  EXPECT_EQ(QelSoftwareConfiguration().GetLevel(), 0);
  EXPECT_EQ(QelSoftwareConfiguration("Named", 0, 0).GetLevel(), 0);
  // The 4 given here does not become the level, which is still 0 at the end of the test.
  QelSoftwareConfiguration* created = QelCreateSoftwareConfiguration(4);
  QelFrFConfiguration holder(created);
  QelSoftwareConfigurationModifyRef(created, created);
  // The creator's reference and the holder's make 2, and exchanging the object for itself must not
  // change that, so giving up the creator's leaves 1.
  EXPECT_EQ(created->Release(), 1u);

  // The holder now has the only reference. Were it dropped before the same object is taken again,
  // here or in the assignment to itself below, the object would be gone.
  holder.SetSoftwareConfiguration(holder.GetSoftwareConfiguration());
  QelFrFConfiguration& same = holder;
  holder = same;
  EXPECT_EQ(holder.GetSoftwareConfiguration(), created);
  // The copy takes a reference of its own, so the configuration survives when the holder lets go
  // in the next step.
  const QelFrFConfiguration copy = holder;
  holder.SetSoftwareConfiguration(nullptr);
  EXPECT_EQ(copy.GetSoftwareConfiguration(), created);
  EXPECT_EQ(copy.GetLevel(), 0);
}

TEST(Configuration, ASharedOneSurvivesSurplusReleases) {
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  // No reference was taken here, so each of these releases is one too many. The same object must
  // still be found by its level afterwards, since other holders share it.
  for (int i = 0; i < 3; ++i) newest->Release();
  EXPECT_EQ(GetVyrSoftwareConfiguration(GetKqfVyrLevel()), newest);
  EXPECT_GE(GetVyrLevel(newest), QelVyrVersionLevel_WrapSurface_ForceConvergence);
  EXPECT_LT(GetVyrLevel(newest), QelVyrVersionLevel_Sweep_DerivativeShiftV2);
  for (int level : {-1, 32000}) EXPECT_THROW(GetVyrSoftwareConfiguration(level), QelInputError);
}

// The pairs make no single chain. For example, QelVyrVersionLevel_CleanCurve_OptimLocGlob must
// come before two other levels whose order between themselves is left open. A new level needs a
// row only where its order matters.
TEST(Levels, KeepTheOrderThatCallersRelyOn) {
  // Each pair is (older, newer). Only the order binds: stored records hold the values.
  const std::pair<short, short> rows[] = {
      {0, QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV1},
      {QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV4,
       QelVyrVersionLevel_Sweep_XScaleStep1},
      {QelVyrVersionLevel_Sweep_XScaleStep4, QelVyrVersionLevel_Sweep_XScaleStep15},
      {QelVyrVersionLevel_Sweep_XScaleStep15, QelVyrVersionLevel_Sweep_XScaleStep20},
      {QelVyrVersionLevel_Sweep_XScaleStep20, QelVyrVersionLevel_Sweep_XScaleStep22},
      {QelVyrVersionLevel_Sweep_XScaleStep22, QelVyrVersionLevel_Sweep_XScaleStep23},
      {QelVyrVersionLevel_Sweep_XScaleStep27, QelVyrVersionLevel_Sweep_SecurityStep1},
      {QelVyrVersionLevel_Sweep_SecurityStep1, QelVyrVersionLevel_Sweep_SecurityStep2},
      {QelVyrVersionLevel_Sweep_SecurityStep3, QelVyrVersionLevel_Sweep_SecurityStep4},
      {QelVyrVersionLevel_CleanCurve_OptimLocGlob, QelVyrVersionLevel_CleanCurve_UseMaxLimits},
      {QelVyrVersionLevel_CleanCurve_OptimLocGlob, QelVyrVersionLevel_CleanCurve_SmoothConstraints},
      {QelVyrVersionLevel_HotFixRange1_First, QelVyrVersionLevel_HotFixRange1_Last},
      {QelVyrVersionLevel_HotFixRange1_Last, QelVyrVersionLevel_HotFixRange2_First},
      {QelVyrVersionLevel_HotFixRange4_First, QelVyrVersionLevel_HotFixRange4_Last},
      {QelVyrVersionLevel_WrapSurface_ForceConvergence, GetKqfVyrLevel()},
      // Records made before the sweep's steps followed its values carry the build's level of then.
      {5420, QelVyrVersionLevel_Sweep_DerivativeStepFromValues},
      {QelVyrVersionLevel_Sweep_DerivativeStepFromValues - 1, GetKqfVyrLevel()},
      // And so do records made before the N-sided fill kept its iso mode along the handles.
      {QelVyrVersionLevel_Sweep_DerivativeStepFromValues,
       QelVyrVersionLevel_Fill_NSidesIsoModeAlongHandles},
      {QelVyrVersionLevel_Fill_NSidesIsoModeAlongHandles - 1, GetKqfVyrLevel()},
      {GetKqfVyrLevel(), QelVyrVersionLevel_Sweep_DerivativeShiftV2},
      {QelVyrVersionLevel_Sweep_DerivativeShiftV2, QelSoftwareConfiguration::kLevelBound},
  };
  // The comparison is strict, so two levels that fall together fail as well.
  for (std::size_t row = 0; row < std::size(rows); ++row) {
    EXPECT_LT(rows[row].first, rows[row].second) << "row " << row;
  }
}

}  // namespace
}  // namespace galvorn
