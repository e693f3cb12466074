// Replays records whose bytes libFuzzer changes. The checksum of each input is made right before
// it is read, so that the changes reach the loaders and the operators rather than the check. A
// `QelError` is an answer; a success of a curve operator is measured against its input (see
// curve_judges.h); anything else, a sanitiser report, a leak, a timeout or an allocation above the
// limit is a finding.

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "curve_judges.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace galvorn;
  constexpr std::size_t kChecksumSize = 4;
  if (size < kChecksumSize) return 0;
  QelBytes bytes(data, data + size);
  const std::size_t contentSize = size - kChecksumSize;
  std::uint32_t checksum = crc32(0, data, static_cast<unsigned>(contentSize));
  for (std::size_t k = 0; k < kChecksumSize; ++k, checksum >>= 8)  // little-endian
    bytes[contentSize + k] = static_cast<std::uint8_t>(checksum & 0xff);

  try {
    const QelVyrRecord record = QelVyrRecord::FromBytes(bytes);
    QelVyrOutput silent;
    QelVyrReplayer replayer(record);
    QelVyrOperator* op = replayer.Load();
    if (op == nullptr) return 0;
    replayer.Run(silent);
    if (replayer.GetError() == nullptr) JudgeCurveSuccess(*op, replayer.GetValue());
    replayer.Validate(silent);
  } catch (const QelError&) {
  }
  return 0;
}
