/*
 * Checks how a sweep front-end and its engine behave when the shape cannot be built. The front-end
 * here counts each build attempt and then throws, and the engine comes back to it for the build.
 * The tests use that count to tell calls that attempt the build from calls that never reach it,
 * and check whether the error is raised or dropped.
 */
#include "galvorn/sweep/operator/generalized_sweep.h"

#include <gtest/gtest.h>

#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/transformation.h"
#include "support/geometry_fixture.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

/// A front-end whose shape cannot be built: every operation it does not implement goes to its
/// engine.
class FailingSweep : public QelGeneralizedSweepSurface {
  QEL_DECLARE_CLASS(FailingSweep, QelGeneralizedSweepSurface);

 public:
  explicit FailingSweep(QelGeoFactory* factory)
      : _Engine(std::make_unique<QelGeneralizedSweepSurfaceCx2>(factory, nullptr, this)) {}

  const double* GetViewingDir() override { return nullptr; }
  void SetViewingDir(const double*) override {}
  QelFrFCompositeCurve* GetMasterGuide() override { return nullptr; }
  void SetMasterGuide(QelFrFCompositeCurve*) override {}
  void SetProfile(QelFrFCompositeCurve*) override {}
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  QelFrFMovingFrame* GetMovingFrame() override { return nullptr; }
  QelFrFSweepChecker* GetSweepChecker() override { return nullptr; }
  QelGeneralizedSweepSurfaceCx2* GetEngine() override { return _Engine.get(); }
  QelGeneralizedSweepSurface* GetOwner() override { return this; }
  void BuildShape() override {
    // Counted before the throw, so failed attempts show up in the tests.
    ++builds;
    throw QelGeoOpInError("GeoOpInSweepClosedProfile_ERR_3006", "QelGeometricOperators");
  }
  bool IsSweepOperator() override { return true; }
  void RaiseError(QelError* error) override { error->Throw(); }
  // Returns the count before the increment, whereas DecrementUseCount returns the one after: from
  // 1, a pair of calls answers 1 and 1.
  int IncrementUseCount() override { return _Count++; }
  int DecrementUseCount() override { return --_Count; }
  int* ResetUseCount() override { return &(_Count = 1); }

  int builds = 0;

 private:
  // Owned here, while the engine is given a pointer back to this object as its owner.
  std::unique_ptr<QelGeneralizedSweepSurfaceCx2> _Engine;
  int _Count = 1;
};

TEST(GeneralizedSweepTest, KindsAreTheObjectsOwnAndItsOwnersOnly) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  FailingSweep sweep(factory.get());
  EXPECT_TRUE(sweep.IsAKindOf("FailingSweep"));
  EXPECT_FALSE(sweep.IsAKindOf("QelGeneralizedSweepSurface"));
  // The engine answers to the base name for itself and to FailingSweep through its owner, while
  // the front-end above answers only to its own name.
  EXPECT_TRUE(sweep.GetEngine()->IsAKindOf("QelGeneralizedSweepSurface"));
  EXPECT_TRUE(sweep.GetEngine()->IsAKindOf("FailingSweep"));
}

TEST(GeneralizedSweepTest, BeginningSweepDropsTheBuildErrorAndOtherQueriesRaiseIt) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  FailingSweep sweep(factory.get());
  sweep.BeginningSweep();
  EXPECT_FALSE(sweep.NextSweep());
  EXPECT_EQ(sweep.builds, 1);
  QelMathTransformation transformation;
  // The earlier failure is not kept as a finished build: this query tries again, taking the count
  // from 1 to 2, and lets the error through.
  EXPECT_THROW(sweep.GetTransformation(0.5, transformation), QelGeoOpInError);
  EXPECT_EQ(sweep.builds, 2);

  // Both lists start with an entry, so the checks would notice a call that cleared them or
  // appended to them.
  QelListPtrQelSurface surfaces{nullptr};
  QelRawCollint counts{4};
  sweep.GetSplitedSurfaces(surfaces, counts);
  EXPECT_EQ(surfaces.Size(), 1);
  EXPECT_EQ(counts, (QelRawCollint{4}));
  sweep.SetCanonicMode(3);  // no effect, and no engine call
  EXPECT_EQ(sweep.builds, 2);
}

}  // namespace
}  // namespace galvorn
