/*
 * Checks what a coupling takes over from the object it is built on: factory, tolerance, version
 * level and topology call-backs, where it must also be registered itself. Without an owner it is a
 * plain object with default values.
 */
#include "galvorn/sweep/interfaces/coupling.h"

#include <gtest/gtest.h>

#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"
#include "sweep/interfaces/recording_call_backs.h"

namespace galvorn {
namespace {

using namespace sweep_doubles;
using CouplingInterfaceTest = GeometryTest;

TEST_F(CouplingInterfaceTest, OwnerAndCopyGiveTheWholeObjectPart) {
  RecordingCallBacks callBacks;
  QelFrFObject owner(factory,
                     GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_PreciseCCVMapping));
  owner.SetFrFTopologyCallBacks(&callBacks);

  const NullCoupling coupling(owner);
  // Made from the coupling and not from the owner, so the values must survive a second step.
  const NullCoupling copy(coupling);
  for (const NullCoupling* made : {&coupling, &copy}) {
    EXPECT_EQ(made->GetFactory(1), factory);
    EXPECT_EQ(made->GetTolerance(), owner.GetTolerance());
    EXPECT_EQ(made->GetVyrLevel(), QelVyrVersionLevel_Sweep_PreciseCCVMapping);
    EXPECT_EQ(made->GetFrFTopologyCallBacks(), &callBacks);
    EXPECT_TRUE(callBacks.Holds(*made));
  }
  // Detaches the owner only. The call-backs are declared first and so outlive both couplings.
  owner.SetFrFTopologyCallBacks(nullptr);
}

TEST(CouplingInterface, WithoutOwnerAPlainObjectWithTheCouplingMetaClass) {
  const NullCoupling coupling;
  EXPECT_EQ(coupling.GetFactory(1), nullptr);
  // Compares addresses: the default tolerance is one shared object, not a copy.
  EXPECT_EQ(coupling.GetTolerance(), &QelGetDefaultTolerance());
  EXPECT_EQ(coupling.GetVyrLevel(), 0);

  EXPECT_STREQ(coupling.IsA(), "QelFrFCoupling");
  EXPECT_TRUE(coupling.IsAKindOf("QelFrFObject"));
  EXPECT_EQ(&coupling.GetMetaClass(), &QelFrFCoupling::QelFrFCoupling_MetaClass());
  EXPECT_EQ(QelFrFCoupling::StaticMetaClass().GetParent(), &QelFrFObject::StaticMetaClass());
}

}  // namespace
}  // namespace galvorn
