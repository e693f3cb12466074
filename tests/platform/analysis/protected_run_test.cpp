/*
 * Runs small operators built around a callable to check how errors leave a protected run: null
 * when nothing is thrown, the platform's own error handed back as an object, and a foreign
 * exception passed on to the caller.
 */
#include "galvorn/platform/analysis/protected_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/base/error.h"

namespace galvorn {
namespace {

class Acting : public QelAnalysisOperator {
 public:
  explicit Acting(std::function<void()> action) : _Action(std::move(action)) {}
  int Run() override {
    _Action();
    return 0;
  }

 private:
  std::function<void()> _Action;
};

TEST(ProtectedRun, HandsBackThePlatformErrorOfItsOwnClassAndLetsOthersPass) {
  Acting quiet([] {});
  EXPECT_EQ(RunCatchingError(quiet), nullptr);

  Acting failing([] { throw QelMathInputError(0x20008, "the tolerance"); });
  const std::unique_ptr<QelError> error = RunCatchingError(failing);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetId(), 0x20008u);
  // Throwing it again must give the derived class, which an error copied as plain QelError would
  // have lost.
  EXPECT_THROW(error->Throw(), QelMathInputError);

  Acting foreign([] { throw std::runtime_error("not ours"); });
  EXPECT_THROW(RunCatchingError(foreign), std::runtime_error);
}

}  // namespace
}  // namespace galvorn
