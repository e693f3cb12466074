#pragma once

#include <string>

namespace galvorn {

/// A real as "%.*g" prints it in the C locale.
std::string FormatReal(double value, int significantDigits);

/// A number as "0x" and lower-case hexadecimal digits.
std::string FormatHexadecimal(unsigned long long value);

}  // namespace galvorn
