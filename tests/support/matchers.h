#pragma once

#include <gmock/gmock.h>

#include <iomanip>
#include <ostream>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/point_2d.h"

// Matchers for points and vectors, of space and of the plane. A failure prints the distance:
//   EXPECT_THAT(curve->EvalPoint(t), IsNear(QelMathPoint(1, 2, 3), 1e-9));

namespace galvorn {

/// How the test framework prints points and vectors.
inline void PrintTo(const QelMathVector& v, std::ostream* out) {
  *out << std::setprecision(15) << '(' << v.GetX() << ", " << v.GetY() << ", " << v.GetZ() << ')';
}
inline void PrintTo(const QelMathVector2D& v, std::ostream* out) {
  *out << std::setprecision(15) << '(' << v.GetX() << ", " << v.GetY() << ')';
}
inline void PrintTo(const QelMathDirection& d, std::ostream* out) {
  PrintTo(QelMathVector(d), out);
}
inline void PrintTo(const QelMathPoint& p, std::ostream* out) { PrintTo(QelMathVector(p), out); }
inline void PrintTo(const QelMathPoint2D& p, std::ostream* out) {
  PrintTo(QelMathVector2D(p), out);
}

/// The point or vector is at most `tolerance` from the expected one. NaN never matches.
MATCHER_P2(IsNear, expected, tolerance,
           std::string(negation ? "is not" : "is") + " within " +
               testing::PrintToString(tolerance) + " of " + testing::PrintToString(expected)) {
  const double distance = (arg - expected).Norm();
  *result_listener << "at distance " << distance;
  return distance <= tolerance;
}

/// The vector is not null and points the way of the expected one, within an angle in radians.
MATCHER_P2(IsAlong, expected, tolerance,
           std::string(negation ? "is not" : "is") + " within " +
               testing::PrintToString(tolerance) + " rad of the direction " +
               testing::PrintToString(expected)) {
  const double angle = std::abs(arg.GetAngleTo(expected));
  *result_listener << "at angle " << angle;
  return arg.SquareNorm() > 0 && expected.SquareNorm() > 0 && angle <= tolerance;
}

}  // namespace galvorn
