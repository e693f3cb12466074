// The leak tracker's notes on many generated sequences of objects created and deleted, against a
// plain set of the addresses that live.

#include <gtest/gtest.h>

#include <set>

#include "galvorn/platform/base/debug.h"
#include "support/random.h"

namespace galvorn {
namespace {

TEST(GeneratedDebugTest, TheTrackerCountsTheObjectsThatLive) {
  int objects[24] = {};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const int before = GetVyrDummyObjectCount();
    std::set<const void*> live;
    for (int step = 0; step < 60; ++step) {
      const int* object = &objects[random.Integer(0, 23)];
      // Created twice is still one object; deleted unknown is ignored.
      if (random.Integer(0, 2) != 0) {
        CreateVyrDummyObject(object, step);
        live.insert(object);
      } else {
        DeleteVyrDummyObject(object);
        live.erase(object);
      }
      ASSERT_EQ(GetVyrDummyObjectCount(), before + static_cast<int>(live.size()))
          << "step " << step;
    }
    for (const void* object : live) DeleteVyrDummyObject(object);
    EXPECT_EQ(GetVyrDummyObjectCount(), before);
  }
}

}  // namespace
}  // namespace galvorn
