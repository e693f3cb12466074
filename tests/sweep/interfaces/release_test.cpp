/*
 * Checks at compile time which interfaces may be deleted directly, and at run time that `Remove`
 * destroys an object exactly once through each interface tested and nulls the caller's pointer.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

using namespace sweep_doubles;
using SweepReleaseTest = GeometryTest;

// Frames and couplings end only through `Remove`.
static_assert(!std::is_destructible_v<QelFrFMovingFrame>);
// The trait is false when the destructor cannot be reached from outside, so a plain `delete` of
// such a pointer does not compile.
static_assert(!std::is_destructible_v<QelFrFCoupling>);
static_assert(std::is_destructible_v<QelFrFGeneralizedProfile>);
static_assert(std::is_destructible_v<QelFrFGeneralBlextShape>);

// Makes a double, releases it through the interface, then releases the null pointer left.
template <class Interface, class Double, class... Arguments>
void ExpectRemoveDestroysOnce(Arguments&&... arguments) {
  int destroyed = 0;
  auto* made = new Double(std::forward<Arguments>(arguments)...);
  // The double reports to a local counter, which outlives it and can be read after the
  // destruction.
  made->destructions.count = &destroyed;
  // The static type becomes the interface here, so the `Remove` chosen is the one for `Interface`,
  // not for the double.
  Interface* object = made;
  Remove(object);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(destroyed, 1);
  // The pointer is null by now; the count staying at 1 shows that a second call is harmless.
  Remove(object);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(SweepReleaseTest, RemoveDestroysThroughEachInterfaceAndClearsThePointer) {
  const QelFrFObject model(factory, config);
  const auto each = [](const char* kind, auto check) {
    // The trace lives until the lambda returns, so it names the kind in any failure raised inside
    // `check`.
    SCOPED_TRACE(kind);
    check();
  };
  each("frame", [&] { ExpectRemoveDestroysOnce<QelFrFMovingFrame, NullFrame>(model); });
  each("coupling", [&] { ExpectRemoveDestroysOnce<QelFrFCoupling, NullCoupling>(model); });
  each("explicit profile", [&] {
    ExpectRemoveDestroysOnce<QelFrFProfile, NullProfile>(factory, config);
    ExpectRemoveDestroysOnce<QelFrFGeneralizedProfile, NullProfile>(factory, config);
  });
  each("implicit profile", [&] {
    ExpectRemoveDestroysOnce<QelFrFImplicitProfile, NullImplicitProfile>(factory, config);
  });
  each("shapes", [&] {
    ExpectRemoveDestroysOnce<QelFrFGeneralBlextShape, NullBlextShape>(&model);
    ExpectRemoveDestroysOnce<QelFrFGeneratingShape, NullGeneratingShape>(&model);
    ExpectRemoveDestroysOnce<QelFrFExternalShape, NullExternalShape>(&model);
  });
}

}  // namespace
}  // namespace galvorn
