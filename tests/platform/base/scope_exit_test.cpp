#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "galvorn/platform/base/ownership.h"

// This source is optimised as the library is: what it proves is how the optimiser treats a
// guard's action on the way out of a raise.

namespace galvorn {
namespace {

/// Hands its results over only when its run completes. On a raise the guard's action stores two
/// members and then clears a list, in a loop.
struct Handover {
  bool raised = false;
  const int* first = nullptr;
  std::vector<const int*> rest;

  [[gnu::noinline]] void Run(void (*work)()) {
    QelScopeExit handNothingOver([&] {
      raised = true;
      first = nullptr;
      std::fill(rest.begin(), rest.end(), nullptr);
    });
    work();
    handNothingOver.Dismiss();
  }
};

[[gnu::noinline]] void Refuse() { throw std::runtime_error("refused"); }
[[gnu::noinline]] void Complete() {}

// Dead-store elimination that takes the resumed raise for the end of every use drops the stores
// made before a loop that stores: each one must be there when the raise reaches the caller.
TEST(ScopeExit, AnActionRunWhileRaisingKeepsEveryStore) {
  const int kept[3] = {1, 2, 3};
  for (const bool raises : {true, false}) {
    SCOPED_TRACE(raises ? "raises" : "completes");
    Handover holder{false, &kept[0], {&kept[1], &kept[2]}};
    if (raises) {
      EXPECT_THROW(holder.Run(Refuse), std::runtime_error);
    } else {
      holder.Run(Complete);
    }
    EXPECT_EQ(holder.raised, raises);
    EXPECT_EQ(holder.first, raises ? nullptr : &kept[0]);
    const std::vector<const int*> rest =
        raises ? std::vector<const int*>(2, nullptr) : std::vector{&kept[1], &kept[2]};
    EXPECT_EQ(holder.rest, rest);
  }
}

}  // namespace
}  // namespace galvorn
