/*
 * Checks that a child's progress reaches the root through the ranges between them, and that the
 * root's interrupt is thrown through a child.
 */
#include "galvorn/platform/stream/progress_bar.h"

#include <gtest/gtest.h>

#include "galvorn/platform/base/error.h"

namespace galvorn {
namespace {

using Bar = QelRef<QelVyrProgressBar>;

TEST(ProgressBar, ChildrenMapOntoTheirRangeAndKeepTheirParents) {
  double shown = -1;
  Bar bar = Bar::Adopt(new QelVyrProgressBar([&](double percent) { shown = percent; }));
  // The range is cut to 50 to 100, and 20 to 60 of that is 60 to 80 on the root, so a half shows
  // 70.
  bar = Bar::Adopt(bar->CreateChild(50, 130));
  bar = Bar::Adopt(bar->CreateChild(20, 60));
  bar->SetProgress(1, 2);
  EXPECT_DOUBLE_EQ(shown, 70);
  bar->SetProgress(5, 0);
  EXPECT_DOUBLE_EQ(shown, 70);
  bar->SetProgress(-1, 2);
  EXPECT_DOUBLE_EQ(shown, 60);
  bar->SetProgress(3, 2);
  EXPECT_DOUBLE_EQ(shown, 80);
}

TEST(ProgressBar, AnInterruptReachesTheCallerOfAChild) {
  const Bar root = Bar::Adopt(new QelVyrProgressBar);
  const Bar child = Bar::Adopt(root->CreateChild(0, 10));
  root->SetInterruptFunction([] { throw QelGeoOpInError("Interrupted", "Test"); });
  // A total of 0 changes no progress but still checks for an interrupt; passing false skips the
  // check.
  EXPECT_THROW(child->SetProgress(0, 0), QelGeoOpInError);
  child->SetProgress(1, 2, false);
  child->Complete();
  EXPECT_EQ(root->GetProgress(), 10);
}

}  // namespace
}  // namespace galvorn
