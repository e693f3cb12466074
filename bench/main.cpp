#include <sys/resource.h>

#include <cstdio>

#include "check.h"

namespace {

/// The whole program must stay below this much resident memory, in kilobytes.
constexpr long kLargestResidentKilobytes = 100 * 1024;

/// The most resident memory the program has held, in kilobytes, as Linux counts it.
long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const long peak = PeakResidentKilobytes();
  std::printf("peak resident memory: %.1f MB\n", peak / 1024.0);
  if (peak >= kLargestResidentKilobytes) {
    std::fprintf(stderr, "the benchmarks held more than 100 MB\n");
    return 1;
  }
  return galvorn::bench::AnyCheckFailed() ? 1 : 0;
}
