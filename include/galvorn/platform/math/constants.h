#pragma once

#include <limits>

namespace galvorn {

/// Angles are in radians throughout.
inline constexpr double QelPI = 3.14159265358979323846;
inline constexpr double Qel2PI = 2 * QelPI;
inline constexpr double QelPIBY2 = QelPI / 2;

/// Factors: multiply an angle by them.
inline constexpr double QelDegreeToRadian = QelPI / 180;
inline constexpr double QelRadianToDegree = 180 / QelPI;

/// The largest double.
inline constexpr double QeldoubleMax = std::numeric_limits<double>::max();

/// Stands for "unbounded". It is finite, so it may be scaled, squared, negated and compared.
inline constexpr double QelMathInfinite = 1e20;

/// Steps of the first, second and third finite differences on a domain of length 1.
inline constexpr double QelMathh1 = 1e-5;
inline constexpr double QelMathh2 = 1e-4;
inline constexpr double QelMathh3 = 1e-3;

/// The outcome of a numerical operation: 0 on success. (A `bool` result is true on success.)
using QelMathDiagnostic = int;
inline constexpr QelMathDiagnostic QelMathOK = 0;
inline constexpr QelMathDiagnostic QelMathKO = 1;
inline constexpr QelMathDiagnostic QelMathIterationLimit = 7;

}  // namespace galvorn
