/*
 * Checks the object part that a moving frame copies from a model, from another frame or through a
 * pointer to one. The model has call-backs attached, so each copy must also register itself there.
 * A null pointer gives a frame with default values. The remaining tests cover the meta class and
 * an empty frame description.
 */
#include "galvorn/sweep/interfaces/moving_frame.h"

#include <gtest/gtest.h>

#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"
#include "sweep/interfaces/recording_call_backs.h"

namespace galvorn {
namespace {

using namespace sweep_doubles;

class MovingFrameInterfaceTest : public GeometryTest {
 protected:
  MovingFrameInterfaceTest() { model.SetFrFTopologyCallBacks(&callBacks); }
  // Detaches the model while both members still exist.
  ~MovingFrameInterfaceTest() override { model.SetFrFTopologyCallBacks(nullptr); }

  void ExpectCopiedModel(const QelFrFMovingFrame& frame) const {
    EXPECT_EQ(frame.GetFactory(1), factory);
    EXPECT_EQ(frame.GetTolerance(), model.GetTolerance());
    EXPECT_EQ(frame.GetSoftwareConfiguration(), model.GetSoftwareConfiguration());
    EXPECT_EQ(frame.GetVyrLevel(), QelVyrVersionLevel_Sweep_PreciseCCVMapping);
    EXPECT_EQ(frame.GetFrFTopologyCallBacks(), &callBacks);
    // The getter shows only that the pointer was copied. This shows that the call-backs know the
    // frame too.
    EXPECT_TRUE(callBacks.Holds(frame));
  }

  // Declared before the model, so it is built first and destroyed last.
  RecordingCallBacks callBacks;
  QelFrFObject model{factory,
                     GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_PreciseCCVMapping)};
};

TEST_F(MovingFrameInterfaceTest, EachConstructorCopiesTheWholeObjectPartOfItsModel) {
  const NullFrame fromModel(model);
  ExpectCopiedModel(fromModel);
  const NullFrame copy(fromModel);
  ExpectCopiedModel(copy);
  const NullFrame fromPointer(&copy);
  ExpectCopiedModel(fromPointer);
  // The model, attached by the fixture, and the three frames make 4, as all of them are still
  // alive.
  EXPECT_EQ(callBacks.attached.Size(), 4);
}

TEST_F(MovingFrameInterfaceTest, NullFrameGivesAPlainObject) {
  // The cast selects the constructor that takes a pointer.
  const NullFrame plain(static_cast<const QelFrFMovingFrame*>(nullptr));
  EXPECT_EQ(plain.GetFactory(1), nullptr);
  EXPECT_EQ(plain.GetTolerance(), &QelGetDefaultTolerance());
  EXPECT_EQ(plain.GetVyrLevel(), 0);
  EXPECT_EQ(plain.GetFrFTopologyCallBacks(), nullptr);
}

TEST_F(MovingFrameInterfaceTest, CallBacksSetThroughEitherClassAreTheObjects) {
  NullFrame frame(static_cast<const QelFrFMovingFrame*>(nullptr));
  QelFrFMovingFrame& asFrame = frame;
  asFrame.SetFrFTopologyCallBacks(&callBacks);
  EXPECT_EQ(frame.GetFrFTopologyCallBacks(), &callBacks);
  EXPECT_TRUE(callBacks.Holds(frame));
  // Cleared through the base after being set through the frame class. If each class kept its own
  // pointer, the frame would still be registered.
  static_cast<QelFrFObject&>(frame).SetFrFTopologyCallBacks(nullptr);
  EXPECT_FALSE(callBacks.Holds(frame));
}

TEST(MovingFrameInterface, FramesAnswerTheFrameMetaClass) {
  const NullFrame frame(static_cast<const QelFrFMovingFrame*>(nullptr));
  EXPECT_STREQ(frame.IsA(), "QelFrFMovingFrame");
  EXPECT_TRUE(frame.IsAKindOf("QelFrFObject"));
  EXPECT_EQ(&frame.GetMetaClass(), &QelFrFMovingFrame::QelFrFMovingFrame_MetaClass());
  EXPECT_EQ(QelFrFMovingFrame::StaticMetaClass().GetParent(), &QelFrFObject::StaticMetaClass());
}

TEST(MovingFrameStruct, StartsEmpty) {
  // The empty braces matter: they zero the members that have no initializer of their own.
  const QelMovingFrameStruct description{};
  EXPECT_EQ(description.type, QelMovingFrameNone);
  EXPECT_EQ(description.viewingDirection, nullptr);
  EXPECT_EQ(description.planeDirection, nullptr);
  EXPECT_EQ(description.domainDirections, 0);
  EXPECT_EQ(description.binormalFollowing, 0);
}

}  // namespace
}  // namespace galvorn
