#include "galvorn/platform/stream/configuration.h"

#include <gtest/gtest.h>

#include "galvorn/platform/base/error.h"

namespace galvorn {
namespace {

TEST(Configuration, ANewOneHasTheOldestLevelAndLivesWhileItIsHeld) {
  EXPECT_EQ(GetVyrLevel(nullptr), 0);
  EXPECT_EQ(QelSoftwareConfiguration().GetLevel(), 0);
  EXPECT_EQ(QelSoftwareConfiguration("Named", 0, 0).GetLevel(), 0);
  QelSoftwareConfiguration* created = QelCreateSoftwareConfiguration(4);
  QelFrFConfiguration holder(created);
  QelSoftwareConfigurationModifyRef(created, created);
  EXPECT_EQ(created->Release(), 1u);

  holder.SetSoftwareConfiguration(holder.GetSoftwareConfiguration());
  QelFrFConfiguration& same = holder;
  holder = same;
  EXPECT_EQ(holder.GetSoftwareConfiguration(), created);
  const QelFrFConfiguration copy = holder;
  holder.SetSoftwareConfiguration(nullptr);
  EXPECT_EQ(copy.GetSoftwareConfiguration(), created);
  EXPECT_EQ(copy.GetLevel(), 0);
}

TEST(Configuration, ASharedOneSurvivesSurplusReleases) {
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  for (int i = 0; i < 3; ++i) newest->Release();
  EXPECT_EQ(GetVyrSoftwareConfiguration(GetKqfVyrLevel()), newest);
  EXPECT_GE(GetVyrLevel(newest), QelVyrVersionLevel_WrapSurface_ForceConvergence);
  EXPECT_LT(GetVyrLevel(newest), QelVyrVersionLevel_Sweep_DerivativeShiftV2);
  for (int level : {-1, 32000}) EXPECT_THROW(GetVyrSoftwareConfiguration(level), QelInputError);
}

}  // namespace
}  // namespace galvorn
