/*
 * Checks input values and throws an error whose text tells what was wrong. The QelRequire
 * functions return at once when their condition holds. Otherwise they build the text with
 * QelDescribeValue and QelNumberText and hand it to QelRaiseInvalidValue, which picks the
 * exception type from the error class. The position given by the caller travels with it into the
 * exception.
 */
#include "galvorn/platform/math/invalid_value.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "galvorn/platform/base/error.h"

namespace galvorn {
namespace {

constexpr unsigned kInvalidArgument = 0x20008;

}  // namespace

// Gives the shortest text that reads back as the same double, so 0.1 stays "0.1".
std::string QelNumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The longest such text has 24 characters, as in -2.2250738585072014e-308, so the conversion
  // cannot run out of room.
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  // std::to_chars writes no terminating zero, so the length must come from the end pointer.
  return std::string(text, end.ptr);
}

// Formats as printf does, so the arguments must match the format and strings must come as C
// strings. Text beyond 511 characters is cut.
std::string QelDescribeValue(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// Does not return: each path throws. A class that is neither operator nor geometry ends as a math
// error.
void QelRaiseInvalidValue(QelInputErrorClass errorClass, const char* what,
                          const std::string& detail, QelSourcePosition position) {
  if (errorClass == QelInputErrorClass::kOperator) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, what, detail, {}, position);
  }
  if (errorClass == QelInputErrorClass::kGeometry) {
    throw QelGeometricObjectsInputError(kInvalidArgument, what, detail, {}, position);
  }
  throw QelMathInputError(kInvalidArgument, what, detail, {}, position);
}

void QelRequireBetween(double value, double low, double high, const char* what,
                       QelInputErrorClass errorClass, QelSourcePosition position) {
  if (value >= low && value <= high) return;  // false for a NaN
  QelRaiseInvalidValue(errorClass, what,
                       QelDescribeValue("%s is not between %s and %s", QelNumberText(value).c_str(),
                                        QelNumberText(low).c_str(), QelNumberText(high).c_str()),
                       position);
}

void QelRequireAtLeast(double value, double least, const char* what, QelInputErrorClass errorClass,
                       QelSourcePosition position) {
  if (value >= least) return;  // false for a NaN
  QelRaiseInvalidValue(errorClass, what,
                       QelDescribeValue("%s is not at least %s", QelNumberText(value).c_str(),
                                        QelNumberText(least).c_str()),
                       position);
}

void QelRequireAbove(double value, double bound, const char* what, QelInputErrorClass errorClass,
                     QelSourcePosition position) {
  if (value > bound) return;  // false for a NaN
  QelRaiseInvalidValue(errorClass, what,
                       QelDescribeValue("%s is not above %s", QelNumberText(value).c_str(),
                                        QelNumberText(bound).c_str()),
                       position);
}

void QelRequireEqual(int value, int expected, const char* what, const char* expectedIs,
                     QelSourcePosition position) {
  if (value == expected) return;
  QelRaiseInvalidValue(QelInputErrorClass::kMath, what,
                       QelDescribeValue("%d is not %d, %s", value, expected, expectedIs), position);
}

// A count of 0 passes with or without an array. A count of 3 with a null array fails, and so does
// a negative count, whatever the array.
void QelRequireCountedArray(int count, const void* array, const char* what,
                            QelSourcePosition position) {
  if (count == 0 || (count > 0 && array)) return;
  QelRaiseInvalidValue(
      QelInputErrorClass::kMath, what,
      count < 0 ? QelDescribeValue("a count of %d is below 0", count)
                : QelDescribeValue("%d entries are counted, with no array (null)", count),
      position);
}

}  // namespace galvorn
