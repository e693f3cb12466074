#pragma once

#include <cstdint>

namespace galvorn {

/// Stores the low `byteCount` bytes of a value, the least significant first.
inline void StoreLittleEndian(std::uint8_t* bytes, std::uint64_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t LoadLittleEndian(const std::uint8_t* bytes, int byteCount) {
  std::uint64_t value = 0;
  for (int i = 0; i < byteCount; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

}  // namespace galvorn
