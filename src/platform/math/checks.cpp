/*
 * Guards numeric input: each check returns silently when the value is acceptable and otherwise
 * raises an invalid-value error that names the argument and quotes the offending value. The
 * overloads for axes and planes are built from those for points and vectors, and the distance
 * check on a point first runs the finite check. The caller passes the name to report and the error
 * class, except for bad indices and sizes, which are reported under the math class.
 */
#include "galvorn/platform/math/checks.h"

#include <cmath>
#include <string>

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/point_2d.h"

namespace galvorn {
// Raises unconditionally, so the caller does the range test. Size 0 has its own wording because
// the general one would give the range as 0 to -1.
void QelRaiseBadIndex(int index, int size) {
  QelRaiseInvalidValue(QelInputErrorClass::kMath, "index",
                       size > 0 ? QelDescribeValue("%d is not between 0 and %d", index, size - 1)
                                : QelDescribeValue("%d is past the end of an empty list", index));
}

void QelRaiseBadSize(int size) {
  QelRaiseInvalidValue(QelInputErrorClass::kMath, "size",
                       QelDescribeValue("%d is not at least 0", size));
}

namespace {

std::string PointText(double x, double y, double z) {
  return "(" + QelNumberText(x) + ", " + QelNumberText(y) + ", " + QelNumberText(z) + ")";
}

std::string PointText(double x, double y) {
  return "(" + QelNumberText(x) + ", " + QelNumberText(y) + ")";
}

// The finite checks for numbers, points and vectors end here, so their messages share one form.
// They build the text only after a test has failed, so valid input costs no string work.
[[noreturn]] void RaiseNotFinite(const std::string& value, const char* what,
                                 QelInputErrorClass errorClass) {
  QelRaiseInvalidValue(errorClass, what, value + " is not finite");
}

}  // namespace

void QelRequireFinite(double value, const char* what, QelInputErrorClass errorClass) {
  if (!std::isfinite(value)) RaiseNotFinite(QelNumberText(value), what, errorClass);
}

void QelRequireFinite(const QelMathPoint& point, const char* what, QelInputErrorClass errorClass) {
  const double x = point.GetX(), y = point.GetY(), z = point.GetZ();
  // The coordinates are tested together so that the message can show the whole point, not just the
  // bad coordinate.
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
    RaiseNotFinite("point " + PointText(x, y, z), what, errorClass);
  }
}

void QelRequireFinite(const QelMathVector& vector, const char* what,
                      QelInputErrorClass errorClass) {
  const double x = vector.GetX(), y = vector.GetY(), z = vector.GetZ();
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
    RaiseNotFinite("vector " + PointText(x, y, z), what, errorClass);
  }
}

void QelRequireFinite(const QelMathPoint2D& point, const char* what,
                      QelInputErrorClass errorClass) {
  const double x = point.GetX(), y = point.GetY();
  if (!(std::isfinite(x) && std::isfinite(y))) {
    RaiseNotFinite("point " + PointText(x, y), what, errorClass);
  }
}

void QelRequireFinite(const QelMathVector2D& vector, const char* what,
                      QelInputErrorClass errorClass) {
  const double x = vector.GetX(), y = vector.GetY();
  if (!(std::isfinite(x) && std::isfinite(y))) {
    RaiseNotFinite("vector " + PointText(x, y), what, errorClass);
  }
}

// The parts are tested in turn and the first bad one raises. The message says whether it was a
// point or a vector, but not which direction. Unit length and orthogonality are not tested here.
void QelRequireFinite(const QelMathAxis& axis, const char* what, QelInputErrorClass errorClass) {
  QelRequireFinite(axis.GetOrigin(), what, errorClass);
  QelRequireFinite(axis.GetFirstDirection(), what, errorClass);
  QelRequireFinite(axis.GetSecondDirection(), what, errorClass);
  QelRequireFinite(axis.GetThirdDirection(), what, errorClass);
}

// Covers the origin and the two directions; the normal is not tested separately.
void QelRequireFinite(const QelMathPlane& plane, const char* what, QelInputErrorClass errorClass) {
  QelRequireFinite(plane.GetOrigin(), what, errorClass);
  QelRequireFinite(plane.GetFirstDirection(), what, errorClass);
  QelRequireFinite(plane.GetSecondDirection(), what, errorClass);
}

void QelRequirePositive(double value, const char* what, QelInputErrorClass errorClass) {
  // Zero fails as well as negative values, and the finite test is what turns away positive
  // infinity, which would pass the comparison.
  if (std::isfinite(value) && value > 0) return;
  QelRaiseInvalidValue(errorClass, what, QelNumberText(value) + " is not finite and above 0");
}

// The bound is inclusive on both sides: with a bound of 10, -10 passes and 10.5 raises. An
// infinite value raises even if the bound is infinite, and a negative bound accepts nothing.
void QelRequireWithin(double value, double bound, const char* what, QelInputErrorClass errorClass) {
  if (std::isfinite(value) && std::abs(value) <= bound) return;
  QelRaiseInvalidValue(errorClass, what,
                       QelNumberText(value) + " is not finite and between " +
                           QelNumberText(-bound) + " and " + QelNumberText(bound));
}

void QelRequireWithin(const QelMathPoint& point, double bound, const char* what,
                      QelInputErrorClass errorClass) {
  // Running this first means that a NaN or infinite coordinate is reported as not finite, and not
  // as a meaningless distance.
  QelRequireFinite(point, what, errorClass);
  // The norm of finite coordinates may still overflow, and then it is past any bound.
  const double x = point.GetX(), y = point.GetY(), z = point.GetZ();
  // The limit is on the distance from the origin, not on each coordinate: (3, 4, 0) lies at 5, so
  // it passes a bound of 5 and fails one of 4.5, although no coordinate exceeds 4.
  const double distance = std::sqrt(x * x + y * y + z * z);
  if (distance <= bound) return;
  QelRaiseInvalidValue(errorClass, what,
                       "point " + PointText(x, y, z) + " lies " + QelNumberText(distance) +
                           " from the origin, beyond " + QelNumberText(bound));
}

}  // namespace galvorn
