#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "galvorn/platform/replay/record.h"

// Damaged copies of recorded runs, for the tests of loaders.

namespace galvorn::sample_records {

/// Loads a copy of the record whose input has `bytes` written from `offset` on. True when the
/// loader made an operator; an error of the loader passes.
bool LoadsWithInputBytes(const QelVyrRecord& record, std::size_t offset,
                         const std::vector<std::uint8_t>& bytes);

/// Expects the loader to raise `QelStreamError` for the record cut after every length from `from`
/// on, in steps of `step`. The trace of the loads is dropped.
void ExpectCutRecordsToRaise(const QelVyrRecord& record, std::size_t from, std::size_t step = 1);

}  // namespace galvorn::sample_records
