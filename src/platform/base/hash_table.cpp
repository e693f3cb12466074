/*
 * Chains the entries of a hash table by position instead of by pointer. _Buckets holds the first
 * position of each chain, and _Links holds the hash and the next position of each entry. Appending
 * takes the next free position and removing moves the last entry into the gap, so positions stay
 * dense.
 */
#include "galvorn/platform/base/hash_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace galvorn {
namespace {

/// Fibonacci hashing: the high half of the product depends on every bit of the value.
unsigned Mix(std::uint64_t value) {
  constexpr std::uint64_t kInverseGoldenRatio = 0x9e3779b97f4a7c15;
  return static_cast<unsigned>((value * kInverseGoldenRatio) >> 32);
}

}  // namespace

unsigned QelVyrHashTableBase::HashKeyFunction(const void* pointer) {
  return Mix(reinterpret_cast<std::uintptr_t>(pointer));
}

// A power of two lets BucketOf mask instead of divide: 100 gives 128 buckets, and 0 or less gives
// 1.
QelVyrHashTableBase::QelVyrHashTableBase(int expectedSize)
    : _Buckets(std::bit_ceil(static_cast<unsigned>(std::max(expectedSize, 1))), kNotFound) {}

void QelVyrHashTableBase::AppendPosition(unsigned hash) {
  // At one entry per bucket the count doubles, which keeps it a power of two. The mask changes
  // with it, so every position is chained again from its stored hash.
  if (_Links.size() == _Buckets.size()) {
    _Buckets.assign(2 * _Buckets.size(), kNotFound);
    for (int position = 0; position < Size(); ++position) Chain(position);
  }
  _Links.push_back({hash, kNotFound});
  Chain(Size() - 1);
}

void QelVyrHashTableBase::ReplaceByLastPosition(int position) {
  const int last = Size() - 1;
  Unchain(position);
  if (position != last) {
    // The last entry leaves its chain while it still has its old number, then joins again under
    // the new one. Removing 2 from positions 0 to 4 turns 4 into 2.
    Unchain(last);
    _Links[position] = _Links[last];
    Chain(position);
  }
  _Links.pop_back();
}

void QelVyrHashTableBase::RemoveAllPositions() {
  _Links.clear();
  std::fill(_Buckets.begin(), _Buckets.end(), kNotFound);
}

std::size_t QelVyrHashTableBase::BucketOf(unsigned hash) const {
  return Mix(hash) & (_Buckets.size() - 1);
}

void QelVyrHashTableBase::Chain(int position) {
  int& head = _Buckets[BucketOf(_Links[position].hash)];
  _Links[position].next = head;
  head = position;
}

void QelVyrHashTableBase::Unchain(int position) {
  // Points at the head or at a next field alike, so the first of a chain needs no special case.
  // The position must be in its chain.
  int* link = &_Buckets[BucketOf(_Links[position].hash)];
  while (*link != position) link = &_Links[*link].next;
  *link = _Links[position].next;
}

}  // namespace galvorn
