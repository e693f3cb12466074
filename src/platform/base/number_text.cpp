/*
 * Formats numbers with std::to_chars into local buffers large enough for the longest result, so no
 * failure has to be handled.
 */
#include "platform/base/number_text.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace galvorn {

std::string FormatReal(double value, int significantDigits) {
  constexpr int kMaxDigits = 40;
  char text[2 * kMaxDigits];
  // Precision is held to 1 to 40 digits; the other 40 characters leave room for sign, point,
  // leading zeros and exponent.
  const auto end =
      std::to_chars(std::begin(text), std::end(text), value, std::chars_format::general,
                    std::clamp(significantDigits, 1, kMaxDigits));
  return {text, end.ptr};
}

std::string FormatHexadecimal(unsigned long long value) {
  // Two digits per byte fit the largest value; 255 gives 0xff.
  char text[2 * sizeof value];
  const auto end = std::to_chars(std::begin(text), std::end(text), value, 16);
  return "0x" + std::string(text, end.ptr);
}

}  // namespace galvorn
