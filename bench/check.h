#pragma once

#include <benchmark/benchmark.h>

namespace galvorn::bench {

/// Fails the benchmark, and with it the program, unless the condition holds.
void Require(benchmark::State& state, bool condition, const char* message);

/// Shows the counter "checksum" and requires it within `tolerance` (absolute) of `expected`.
void CheckSum(benchmark::State& state, double value, double expected, double tolerance);

/// The same within 1e-8, relative.
void CheckSum(benchmark::State& state, double value, double expected);

/// Shows a counter such as "deviation" and requires that it does not exceed `bound`.
void CheckAtMost(benchmark::State& state, const char* counter, double value, double bound);

/// True once any benchmark has failed a check.
bool AnyCheckFailed();

}  // namespace galvorn::bench
