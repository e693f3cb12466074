/*
 * Checks that a profile hands back the factory, tolerance and level it was built with, and that a
 * break record answers and is destroyed correctly when held by its base class.
 */
#include "galvorn/sweep/interfaces/profile.h"

#include <gtest/gtest.h>

#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

using namespace sweep_doubles;
using ProfileInterfaceTest = GeometryTest;

TEST_F(ProfileInterfaceTest, ProfilesTakeFactoryAndConfigurationAndTheObjectMetaClass) {
  const NullProfile bare(factory, nullptr);
  EXPECT_EQ(bare.GetFactory(1), factory);
  EXPECT_EQ(bare.GetTolerance(), factory->GetTolerance());
  // Without a configuration the level falls back to 0, so the second profile must read above 0 to
  // show that its level really comes from `config`.
  EXPECT_EQ(bare.GetVyrLevel(), 0);

  const NullImplicitProfile configured(factory, config);
  EXPECT_EQ(configured.GetVyrLevel(), config->GetLevel());
  EXPECT_GT(configured.GetVyrLevel(), 0);

  // No profile declares a meta-class of its own.
  EXPECT_EQ(&bare.GetMetaClass(), &QelFrFObject::StaticMetaClass());
  EXPECT_EQ(&configured.GetMetaClass(), &QelFrFObject::StaticMetaClass());
}

TEST(BreakInfo, BaseAnswersZeroAndARecordDiesThroughItsBase) {
  const QelPGMBreakInfo base;
  EXPECT_EQ(base.IsOnGuide(), 0);
  EXPECT_EQ(base.GuideRank(), 0);

  struct OnGuide : QelPGMBreakInfo {
    // The count is held by reference to a local of the test, so it can still be read after the
    // record is gone.
    explicit OnGuide(int& destroyed) : _Destroyed(destroyed) {}
    ~OnGuide() override { ++_Destroyed; }
    unsigned char IsOnGuide() const override { return 1; }
    int GuideRank() const override { return 3; }
    int& _Destroyed;
  };
  int destroyed = 0;
  // Held by its base on purpose: the count reaches 1 only if the base's destructor is virtual.
  QelPGMBreakInfo* record = new OnGuide(destroyed);
  EXPECT_EQ(record->IsOnGuide(), 1);
  EXPECT_EQ(record->GuideRank(), 3);
  delete record;
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace galvorn
