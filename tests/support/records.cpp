/*
 * Loads altered copies of a recorded run, either with some input bytes overwritten or with the end
 * of the input cut off. The caller's record is left as it was, so one record can serve many cases.
 */
#include "support/records.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/replay/replayer.h"

namespace galvorn::sample_records {

bool LoadsWithInputBytes(const QelVyrRecord& record, std::size_t offset,
                         const std::vector<std::uint8_t>& bytes) {
  QelVyrRecord damaged = record;
  // Bytes that end exactly at the end of the input are accepted.
  if (offset + bytes.size() > damaged.input.size()) {
    ADD_FAILURE() << "bytes past the end of the input at " << offset;
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), damaged.input.begin() + static_cast<long>(offset));
  QelVyrReplayer replayer(damaged);
  return replayer.Load() != nullptr;
}

void ExpectCutRecordsToRaise(const QelVyrRecord& record, std::size_t from, std::size_t step) {
  // The whole record is not tried: ten bytes from 0 in steps of 4 give 0, 4 and 8.
  for (std::size_t length = from; length < record.input.size(); length += step) {
    QelVyrRecord cut = record;
    cut.input.resize(length);
    QelVyrReplayer replayer(cut);
    QelTraceCapture quiet;
    EXPECT_THROW(replayer.Load(), QelStreamError) << "cut after " << length << " bytes";
  }
}

}  // namespace galvorn::sample_records
