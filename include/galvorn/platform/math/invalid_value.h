#pragma once

#include <string>

#include "galvorn/platform/base/source_position.h"
#include "galvorn/platform/math/checks.h"

// A refused value says what it was and the bound it broke.
//
// Error 0x20008 reads "The <argument> value is not valid.": its first parameter names the argument.
// Its second parameter says what value the argument had and the bound that it broke, in words and
// figures ("-0.5 is not above 0", "0.001 is below 0.0012, the deviation of the first pass ..."),
// and `what()` shows it after the message. Every refusal of a value that a caller handed over
// gives both.

namespace galvorn {

/// A real in the fewest digits that read back as the same number: "0.1", "1e-12", "-inf", "nan".
std::string QelNumberText(double value);

/// The detail of a refusal: a `printf` format and its arguments. Reals in `%g` show six digits;
/// where a value and its bound may agree in those, give both through `QelNumberText` and `%s`.
std::string QelDescribeValue(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Raises 0x20008 of that class from the caller's position, naming the argument, with the detail:
/// `QelRaiseInvalidValue(kOperator, "tolerance", QelDescribeValue("%g is below %g", t, least))`.
[[noreturn]] void QelRaiseInvalidValue(QelInputErrorClass errorClass, const char* what,
                                       const std::string& detail,
                                       QelSourcePosition position = QelSourcePosition::Current());

/// Raises that error unless `low <= value <= high`, with the value and both bounds.
void QelRequireBetween(double value, double low, double high, const char* what,
                       QelInputErrorClass errorClass,
                       QelSourcePosition position = QelSourcePosition::Current());

/// Raises that error unless `value >= least`, with the value and the bound.
void QelRequireAtLeast(double value, double least, const char* what, QelInputErrorClass errorClass,
                       QelSourcePosition position = QelSourcePosition::Current());

/// Raises that error unless `value > bound`, with the value and the bound.
void QelRequireAbove(double value, double bound, const char* what, QelInputErrorClass errorClass,
                     QelSourcePosition position = QelSourcePosition::Current());

/// Raises `QelMathInputError` 0x20008 unless `value == expected`: a count, size or dimension that
/// must match one the other data set, with both and what the second one is, as in
/// `QelRequireEqual(set.GetDimension(), 3, "dimension", "the number of unknowns")`, which reads
/// "2 is not 3, the number of unknowns".
void QelRequireEqual(int value, int expected, const char* what, const char* expectedIs,
                     QelSourcePosition position = QelSourcePosition::Current());

/// Raises `QelMathInputError` 0x20008 unless the count is 0, or above 0 with its array: a count
/// and the array of that many entries handed over together, with the count and, above 0, that the
/// array is null.
void QelRequireCountedArray(int count, const void* array, const char* what,
                            QelSourcePosition position = QelSourcePosition::Current());

/// Raises `QelMathInputError` 0x20008 unless the condition holds, naming the argument, with a
/// second parameter: `detail()` answers the value and the bound it broke, and is called only on a
/// refusal, so that a check on a hot path formats nothing.
template <class Detail>
void QelMathRequire(bool condition, const char* what, const Detail& detail,
                    QelSourcePosition position = QelSourcePosition::Current()) {
  if (!condition) QelRaiseInvalidValue(QelInputErrorClass::kMath, what, detail(), position);
}

/// The same, for a refusal that one phrase says in full, value and bound together: "null, where
/// a curve is needed", "empty, where poles are needed".
inline void QelMathRequire(bool condition, const char* what, const char* detail,
                           QelSourcePosition position = QelSourcePosition::Current()) {
  if (!condition) QelRaiseInvalidValue(QelInputErrorClass::kMath, what, detail, position);
}

}  // namespace galvorn
