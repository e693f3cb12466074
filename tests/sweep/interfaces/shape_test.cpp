/*
 * Checks what shapes take over from the model they are built on, and which answers an external
 * shape gives when it overrides nothing. The first test compares shapes built from a model, their
 * copies and a shape without a model. The second calls the evaluation hooks through the
 * generating-shape base, with arguments preset so that any write would show.
 */
#include "galvorn/sweep/interfaces/shape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"
#include "sweep/interfaces/recording_call_backs.h"

namespace galvorn {
namespace {

using namespace sweep_doubles;
using ShapeInterfaceTest = GeometryTest;

TEST_F(ShapeInterfaceTest, ShapesTakeFactoryAndLevelButNotTheCallBacks) {
  RecordingCallBacks callBacks;
  QelFrFObject model(factory,
                     GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_PreciseCCVMapping));
  model.SetFrFTopologyCallBacks(&callBacks);

  const NullBlextShape blext(&model);
  // Copies are tested beside the originals because a copy constructor could carry the call-backs
  // over, or attach the copy, on its own.
  const NullBlextShape blextCopy(blext);
  const NullExternalShape external(&model);
  const NullExternalShape externalCopy(external);
  const NullGeneratingShape generating(&model);
  const std::initializer_list<const QelFrFGeneratingShape*> shapes = {&blext, &blextCopy, &external,
                                                                      &externalCopy, &generating};
  for (const QelFrFGeneratingShape* shape : shapes) {
    EXPECT_EQ(shape->GetFactory(1), factory);
    EXPECT_EQ(shape->GetVyrLevel(), QelVyrVersionLevel_Sweep_PreciseCCVMapping);
    EXPECT_EQ(shape->GetFrFTopologyCallBacks(), nullptr);
  }
  // The one entry expected is the model's own: five shapes exist by now, and any that had attached
  // itself would raise the size.
  EXPECT_EQ(callBacks.attached.Size(), 1);
  model.SetFrFTopologyCallBacks(nullptr);

  // With no model there is no factory to ask, so the tolerance must be the default object itself,
  // compared by address.
  const NullExternalShape orphan(nullptr);
  EXPECT_EQ(orphan.GetFactory(1), nullptr);
  EXPECT_EQ(orphan.GetTolerance(), &QelGetDefaultTolerance());
  EXPECT_EQ(orphan.GetVyrLevel(), 0);
}

TEST(ExternalShape, ProvidesNeutralEvaluationModesAndIgnoresEvaluationData) {
  NullExternalShape shape(nullptr);
  QelFrFGeneratingShape& generating = shape;

  // Starting from 7 tells a written 0 from a variable left alone.
  int first = 7, second = 7, third = 7;
  generating.GetFastEvalInfo(first, second, third);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 0);

  // Here the opposite is expected: both values must come back untouched.
  int flag = 7;
  double value = 7.5;
  generating.GetDiscernment(flag, value);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(value, 7.5);

  // Bytes that no evaluation of a known kind could leave as they are.
  struct Buffer {
    int ints[3] = {-1, 0x5a5a5a5a, 42};
    // Negative zero equals 0.0 under `==`, so only a comparison of bytes would notice its sign
    // being lost.
    double reals[4] = {-0.0, 1e-310, 3.25, -7.0};
  };
  Buffer buffer;
  const Buffer before = buffer;
  generating.SetFastEval(1);
  for (const int kind : {0, 1, 2}) {
    generating.DataForNextEval(kind, buffer.ints, buffer.reals);
    generating.DataFromLastEval(kind, buffer.ints, buffer.reals);
  }
  EXPECT_EQ(std::memcmp(&buffer, &before, sizeof buffer), 0);
}

}  // namespace
}  // namespace galvorn
