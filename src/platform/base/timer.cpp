/*
 * Measures seconds since a start time that each thread keeps for itself.
 */
#include "galvorn/platform/base/timer.h"

#include <chrono>

namespace galvorn {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point& StartTime() {
  thread_local Clock::time_point start = Clock::now();
  return start;
}

}  // namespace

void QelResetTimes() { StartTime() = Clock::now(); }

double QelGetTimes() {
  // Read before the clock, so a thread's first call, which sets the start, cannot give a negative
  // time.
  const Clock::time_point start = StartTime();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace galvorn
