#pragma once

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

/// The axis, or `QelGeometricObjectsInputError` 0x20008 "Axis" when its origin or a direction is
/// not finite: such an axis would put NaN into every result.
const QelMathAxis& RequireFiniteAxis(const QelMathAxis& axis);

/// The point, or `QelGeometricObjectsInputError` 0x20008 "Point" when it is not finite.
const QelMathPoint& RequireFinitePoint(const QelMathPoint& point);

}  // namespace galvorn
