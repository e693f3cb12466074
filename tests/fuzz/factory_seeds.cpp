// Writes the valid inputs of the factory fuzzer as its first corpus: `factory_seeds DIR` makes
// DIR/<operator>/seed-<n>, one for each family of input that the operator is tried on, unspoiled.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "factory_input.h"

int main(int argc, char** argv) {
  using namespace galvorn::factory_fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: factory_seeds DIR\n");
    return 2;
  }
  // Near the origin, far from it, at scale 1e-3 and 1e3; rational, reversed; each variant. The
  // last ones were added after the others, whose seeds keep their numbers.
  const std::uint8_t families[] = {0x00,
                                   0x01,
                                   0x02,
                                   0x03,
                                   kRationalBit,
                                   kReversedBit | 0x01,
                                   0x10,
                                   0x20 | kRationalBit,
                                   0x12 | kReversedBit,
                                   0x80 | kRationalBit,
                                   0xc1 | kReversedBit,
                                   0x40,
                                   0x53 | kRationalBit};
  for (int op = 0; op < kOperatorCount; ++op) {
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / kOperatorNames[op];
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const std::uint8_t family : families) {
      for (const std::uint8_t shape : {7, 64}) {
        const char bytes[kHeaderSize] = {static_cast<char>(op), static_cast<char>(family),
                                         static_cast<char>(shape)};
        std::ofstream(folder / ("seed-" + std::to_string(n++)), std::ios::binary)
            .write(bytes, sizeof bytes);
      }
    }
  }
  return 0;
}
