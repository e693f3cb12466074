/*
 * Checks the debugging aids: formatted output, environment switches, the harness flag, the timer,
 * dumps through handlers, object tracking and stack traces. Much of this state is global, so the
 * tests undo what they set, by hand or by leaving a scope.
 */
#include "galvorn/platform/base/debug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/timer.h"

namespace galvorn {
namespace {

TEST(Output, FormatsEveryKindOfValue) {
  std::ostringstream text;
  QelVyrOutput output(&text);
  output << "a" << ' ' << QelString("b") << -7 << ' ' << ~0ULL << ' ' << true << ' ' << 1.0 / 3
         << ' ' << QelRawColldouble{1e-7, 2} << static_cast<const char*>(nullptr) << std::endl;
  output.SetPrecision(16);
  output << 1.0 / 3;
  output.SetStream(nullptr);
  output << "unseen" << 1;
  // The null string adds nothing, the default precision gives six digits, and ~0ULL is 2^64 - 1.
  // Text written after the stream is set to null is dropped.
  EXPECT_EQ(text.str(), "a b-7 18446744073709551615 1 0.333333 { 1e-07 2 }\n0.3333333333333333");
}

TEST(Environment, ReadsSwitchesAfresh) {
  const char* name = "QelTestSwitch";
  EXPECT_EQ(QelGetEnvValue(name), std::nullopt);
  EXPECT_EQ(QelMathDebug::_doubleGetEnv(name), 0.0);
  setenv(name, "", 1);
  EXPECT_EQ(QelGetEnvValue(name), "");
  // Parsing skips the leading blank and stops at the first character that does not fit: the
  // integer ends at the point, giving 12, and the real number at the blank before mm, giving 125.
  setenv(name, " +12.5e1 mm", 1);
  EXPECT_EQ(QelMathDebug::_integerGetEnv(name), 12);
  EXPECT_EQ(QelMathDebug::_doubleGetEnv(name), 125.0);
  unsetenv(name);
}

TEST(Environment, TheHarnessFlagBelongsToAScopeAndAThread) {
  {
    const QelVyrIsUnderZmt::Scope scope(true);
    EXPECT_TRUE(QelVyrIsUnderZmt::IsUnderZmt());
    // Joined inside the scope, so the other thread reads false while the flag is still set on this
    // one.
    std::thread([] { EXPECT_FALSE(QelVyrIsUnderZmt::IsUnderZmt()); }).join();
  }
  EXPECT_FALSE(QelVyrIsUnderZmt::IsUnderZmt());
}

TEST(Timer, CountsSecondsSinceTheReset) {
  QelResetTimes();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(QelGetTimes(), 0.005);
}

TEST(Debug, ADumpExistsOnlyWhileItHasAHandler) {
  EXPECT_EQ(QelCX_NVyr::GetDebug("Test"), nullptr);
  std::string saved;
  QelCX_NVyr::Activate("Test", [&](const QelList<QelGeometry*>& objects, const char* title) {
    // The handler removes itself while it runs and then still uses its captured reference, so Save
    // has to keep it alive until it returns.
    QelCX_NVyr::Activate("Test", nullptr);
    saved = title + std::to_string(objects.Size());
  });
  QelCX_NVyr::GetDebug("Test")->Save({nullptr, nullptr}, "pair");
  EXPECT_EQ(saved, "pair2");
  EXPECT_EQ(QelCX_NVyr::GetDebug("Test"), nullptr);
}

TEST(Debug, TracksObjectsAndPrintsTheStack) {
  const int objects[2] = {};
  CreateVyrDummyObject(&objects[0]);
  // This address was never registered, so removing it must leave the count at 1.
  DeleteVyrDummyObject(&objects[1]);
  EXPECT_EQ(GetVyrDummyObjectCount(), 1);
  DeleteVyrDummyObject(&objects[0]);
  EXPECT_EQ(GetVyrDummyObjectCount(), 0);

  const QelTraceCapture capture;
  QelPrintStackTrace(QelVyrOutput::GetOut(), 3);
  const std::string text = capture.GetText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace
}  // namespace galvorn
