/*
 * Converts between numbers and QelString.
 */
#include "galvorn/platform/base/string.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/base/number_text.h"

namespace galvorn {

QelString QelString::FromInt(int value) { return std::to_string(value); }

QelString QelString::FromDouble(double value) {
  constexpr int kDigits = 6;
  return FormatReal(value, kDigits);
}

// Text after the digits is ignored, text without leading digits gives 0, and values beyond an int
// are clamped: "3000000000" becomes 2147483647.
int QelString::ToInt() const {
  return static_cast<int>(
      std::clamp<long long>(std::strtoll(c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

}  // namespace galvorn
