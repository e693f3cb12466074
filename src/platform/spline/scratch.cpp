#include "galvorn/platform/spline/scratch.h"

#include <algorithm>
#include <array>

namespace galvorn {
namespace {

/// The blocks that a thread keeps: as many as the solves that may run one inside another.
struct KeptBlocks {
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t capacity = 0;
  };
  std::array<Block, 4> blocks;
  std::size_t total = 0;
};

constinit thread_local KeptBlocks keptBlocks;

}  // namespace

QelKeptBlock::QelKeptBlock(std::size_t bytes) : _Capacity(std::max<std::size_t>(bytes, 1)) {
  // The smallest kept block that holds the work.
  KeptBlocks::Block* best = nullptr;
  for (KeptBlocks::Block& block : keptBlocks.blocks) {
    if (block.bytes && block.capacity >= _Capacity && (!best || block.capacity < best->capacity)) {
      best = &block;
    }
  }
  if (!best) {
    _Bytes = std::make_unique_for_overwrite<std::byte[]>(_Capacity);
    return;
  }
  _Bytes = std::move(best->bytes);
  _Capacity = best->capacity;
  keptBlocks.total -= _Capacity;
  best->capacity = 0;
}

QelKeptBlock::~QelKeptBlock() {
  // It takes an empty place, else that of the smallest kept block if it is larger.
  const auto smallest = std::min_element(
      keptBlocks.blocks.begin(), keptBlocks.blocks.end(), [](const auto& a, const auto& b) {
        return (a.bytes ? a.capacity : 0) < (b.bytes ? b.capacity : 0);
      });
  const std::size_t replaced = smallest->bytes ? smallest->capacity : 0;
  if (replaced >= _Capacity || keptBlocks.total - replaced + _Capacity > kKeptBytes) return;
  keptBlocks.total += _Capacity - replaced;
  smallest->bytes = std::move(_Bytes);
  smallest->capacity = _Capacity;
}

}  // namespace galvorn
