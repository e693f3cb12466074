#pragma once

#include "galvorn/platform/math/vector.h"

// Sums that carry their rounding error along (Kahan), for comparing nearly equal curvatures.

namespace galvorn::QelCurvesImprovementUtilities {

/// The sum of one term or more, in the order of the array. A sum that leaves the doubles is the
/// plain one: the carried error of an infinite term is no number.
double CompensatedSum(const double* terms, int count);

/// The scalar product, of vectors or of three doubles each.
double CompensatedDot(const QelMathVector& a, const QelMathVector& b);
inline double CompensatedDot(const double* a, const double* b) {
  return CompensatedDot(QelMathVector(a), QelMathVector(b));
}

/// The squared norm: the compensated sum of the three squares.
double CompensatedSquareNorm(const QelMathVector& v);
inline double CompensatedSquareNorm(const double* v) {
  return CompensatedSquareNorm(QelMathVector(v));
}

/// The norm; also of a vector whose squares overflow, scaled by its largest coordinate.
double CompensatedNorm(const QelMathVector& v);
inline double CompensatedNorm(const double* v) { return CompensatedNorm(QelMathVector(v)); }

/// K = (|D1|^2 D2 - (D1 . D2) D1) / |D1|^4. Answers 0; or 1, leaving K alone, when D1 is null or
/// K is not finite.
int GetCurvatureVector(const QelMathVector& first, const QelMathVector& second,
                       QelMathVector& curvature);

}  // namespace galvorn::QelCurvesImprovementUtilities
