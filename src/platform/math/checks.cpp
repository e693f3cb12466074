#include "galvorn/platform/math/checks.h"

#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/point_2d.h"

namespace galvorn {
namespace {

constexpr unsigned kInvalidArgument = 0x20008;

}  // namespace

void QelRaiseMathInputError(const char* what) { throw QelMathInputError(kInvalidArgument, what); }

void QelRaiseInputError(QelInputErrorClass errorClass, const char* what) {
  if (errorClass == QelInputErrorClass::kOperator) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, what);
  }
  if (errorClass == QelInputErrorClass::kGeometry) {
    throw QelGeometricObjectsInputError(kInvalidArgument, what);
  }
  QelRaiseMathInputError(what);
}

void QelRequireFinite(double value, const char* what, QelInputErrorClass errorClass) {
  QelRequireInput(std::isfinite(value), what, errorClass);
}

void QelRequireFinite(const QelMathPoint& point, const char* what, QelInputErrorClass errorClass) {
  QelRequireInput(
      std::isfinite(point.GetX()) && std::isfinite(point.GetY()) && std::isfinite(point.GetZ()),
      what, errorClass);
}

void QelRequireFinite(const QelMathVector& vector, const char* what,
                      QelInputErrorClass errorClass) {
  QelRequireInput(
      std::isfinite(vector.GetX()) && std::isfinite(vector.GetY()) && std::isfinite(vector.GetZ()),
      what, errorClass);
}

void QelRequireFinite(const QelMathPoint2D& point, const char* what,
                      QelInputErrorClass errorClass) {
  QelRequireInput(std::isfinite(point.GetX()) && std::isfinite(point.GetY()), what, errorClass);
}

void QelRequireFinite(const QelMathVector2D& vector, const char* what,
                      QelInputErrorClass errorClass) {
  QelRequireInput(std::isfinite(vector.GetX()) && std::isfinite(vector.GetY()), what, errorClass);
}

void QelRequireFinite(const QelMathAxis& axis, const char* what, QelInputErrorClass errorClass) {
  QelRequireFinite(axis.GetOrigin(), what, errorClass);
  QelRequireFinite(axis.GetFirstDirection(), what, errorClass);
  QelRequireFinite(axis.GetSecondDirection(), what, errorClass);
  QelRequireFinite(axis.GetThirdDirection(), what, errorClass);
}

void QelRequireFinite(const QelMathPlane& plane, const char* what, QelInputErrorClass errorClass) {
  QelRequireFinite(plane.GetOrigin(), what, errorClass);
  QelRequireFinite(plane.GetFirstDirection(), what, errorClass);
  QelRequireFinite(plane.GetSecondDirection(), what, errorClass);
}

void QelRequirePositive(double value, const char* what, QelInputErrorClass errorClass) {
  QelRequireInput(std::isfinite(value) && value > 0, what, errorClass);
}

void QelRequireWithin(double value, double bound, const char* what, QelInputErrorClass errorClass) {
  QelRequireInput(std::isfinite(value) && std::abs(value) <= bound, what, errorClass);
}

void QelRequireWithin(const QelMathPoint& point, double bound, const char* what,
                      QelInputErrorClass errorClass) {
  QelRequireFinite(point, what, errorClass);
  // The norm of finite coordinates may still overflow, and then it is past any bound.
  const double x = point.GetX(), y = point.GetY(), z = point.GetZ();
  QelRequireInput(std::sqrt(x * x + y * y + z * z) <= bound, what, errorClass);
}

}  // namespace galvorn
