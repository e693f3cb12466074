/*
 * Checks how sweep and blend results are linked into chains, copied and freed. Calling `Add` on
 * one result makes it the successor of the argument, so the call order decides which way a walk
 * through `Next` runs. `Destroy` takes the head and frees the whole chain, while the surface
 * arrays stay with the caller.
 */
#include "galvorn/sweep/operator/sweep_results.h"

#include <gtest/gtest.h>

#include <vector>

namespace galvorn {
namespace {

/// Counts the results of a chain alive, to see that `Destroy` deletes each once.
int liveResults = 0;

// The count passed with null pieces serves as a label, which lets a walk show the order of the
// links.
class CountedResult : public QelExtrudedSweepSurfaceResult {
 public:
  explicit CountedResult(int count) : QelExtrudedSweepSurfaceResult(nullptr, count) {
    ++liveResults;
  }
  ~CountedResult() override { --liveResults; }
};

std::vector<int> WalkCounts(QelExtrudedSweepSurfaceResult* head) {
  std::vector<int> counts;
  for (auto* r = head; r != nullptr; r = r->Next()) counts.push_back(r->GetNumberOfCrossSurfaces());
  return counts;
}

TEST(SweepResultsTest, PrependingWalksInReverseAndAppendingInOrder) {
  QelExtrudedSweepSurfaceResult* head = nullptr;
  for (int i = 1; i <= 3; ++i) {
    QelExtrudedSweepSurfaceResult* fresh = new CountedResult(i);
    if (head != nullptr) head->Add(fresh);  // fresh -> head
    head = fresh;
  }
  EXPECT_EQ(WalkCounts(head), (std::vector<int>{3, 2, 1}));
  Destroy(head);
  EXPECT_EQ(liveResults, 0);

  head = nullptr;
  QelExtrudedSweepSurfaceResult* last = nullptr;
  for (int i = 1; i <= 3; ++i) {
    QelExtrudedSweepSurfaceResult* fresh = new CountedResult(i);
    // On the first pass `last` is null, so `Add` returns null and links nothing; later passes make
    // `fresh` the successor of `last`.
    EXPECT_EQ(fresh->Add(last), last);
    if (head == nullptr) head = fresh;
    last = fresh;
  }
  EXPECT_EQ(WalkCounts(head), (std::vector<int>{1, 2, 3}));
  Destroy(head);
  EXPECT_EQ(liveResults, 0);
}

TEST(SweepResultsTest, AddToNullLeavesTheResultAlone) {
  QelBlendSurfaceResult result(nullptr);
  QelBlendSurfaceResult* none = nullptr;
  EXPECT_EQ(result.Add(none), nullptr);
  EXPECT_EQ(result.GetNext(), nullptr);
}

// With 200000 links, a destructor that deleted its successor would nest one call per result and
// could exhaust the stack.
TEST(SweepResultsTest, LongChainIsDestroyedWithoutRecursion) {
  QelSweepSurfaceResult* head = nullptr;
  for (int i = 0; i < 200000; ++i) {
    auto* fresh = new QelSweepSurfaceResult(nullptr, 0);
    if (head != nullptr) head->Add(fresh);
    head = fresh;
  }
  Destroy(head);
  Destroy(static_cast<QelSweepSurfaceResult*>(nullptr));
}

TEST(SweepResultsTest, CopyDropsTheNextLinkAndAssignmentKeepsIt) {
  // Only the array's address is compared, so its entries stay unset. The test frees it once, as
  // the `char*` array it was allocated as, while three results still point to it.
  auto** surfaces = reinterpret_cast<QelSweepSurface**>(new char*[2]);
  QelSweepSurfaceResult first(surfaces, 2);
  QelSweepSurfaceResult second(nullptr, 0);
  QelSweepSurfaceResult* previous = &first;
  second.Add(previous);
  ASSERT_EQ(first.GetNext(), &second);

  QelSweepSurfaceResult copy(first);
  EXPECT_EQ(copy.GetNext(), nullptr);
  EXPECT_EQ(copy.GetSurfaces(), surfaces);
  EXPECT_EQ(copy.GetNumberOfCrossSurfaces(), 2);

  QelSweepSurfaceResult assigned(nullptr, 0);
  assigned = first;
  // Assignment takes over the link of the source: `assigned` had no successor before and now
  // shares `second` with `first`.
  EXPECT_EQ(assigned.GetNext(), &second);
  EXPECT_EQ(assigned.GetSurfaces(), surfaces);
  delete[] reinterpret_cast<char**>(surfaces);
}

TEST(SweepResultsTest, BlendConstructorsFillTheRightTrimmedSurface) {
  // Made-up addresses suffice because the pointers are only compared.
  auto* a = reinterpret_cast<QelNurbsSurface*>(0x10);
  auto* b = reinterpret_cast<QelNurbsSurface*>(0x20);
  auto* c = reinterpret_cast<QelNurbsSurface*>(0x30);
  QelBlendSurfaceResult two(a, b);
  EXPECT_EQ(two.GetSurface(), a);
  EXPECT_EQ(two.GetFirstTrimmedSurface(), nullptr);
  EXPECT_EQ(two.GetSecondTrimmedSurface(), b);
  QelBlendSurfaceResult three(a, b, c);
  EXPECT_EQ(three.GetFirstTrimmedSurface(), b);
  EXPECT_EQ(three.GetSecondTrimmedSurface(), c);
}

}  // namespace
}  // namespace galvorn
