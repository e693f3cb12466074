/*
 * Turns failed checks into benchmark errors and remembers that one occurred. CheckSum and
 * CheckAtMost end in Require, which sets a flag shared by all benchmarks and never cleared.
 */
#include "check.h"

#include <cmath>
#include <string>

namespace galvorn::bench {
namespace {
bool anyFailed = false;
}

void Require(benchmark::State& state, bool condition, const char* message) {
  // After a failure control still returns to the caller, which goes on with its next statement.
  if (condition) return;
  anyFailed = true;
  state.SkipWithError(message);
}

void CheckSum(benchmark::State& state, double value, double expected, double tolerance) {
  state.counters["checksum"] = value;
  const std::string message = "wrong checksum " + std::to_string(value);
  Require(state, std::abs(value - expected) <= tolerance, message.c_str());
}

void CheckSum(benchmark::State& state, double value, double expected) {
  // An expected 2000 allows an error of 2e-5; an expected 0 allows none.
  CheckSum(state, value, expected, 1e-8 * std::abs(expected));
}

void CheckAtMost(benchmark::State& state, const char* counter, double value, double bound) {
  state.counters[counter] = value;
  const std::string message = std::string(counter) + " too large: " + std::to_string(value);
  // A NaN compares false and so fails.
  Require(state, value <= bound, message.c_str());
}

bool AnyCheckFailed() { return anyFailed; }

}  // namespace galvorn::bench
