#pragma once

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {
class QelGeoFactory;
}

namespace galvorn {

/// The axis, or `QelGeometricObjectsInputError` 0x20008 "Axis" when its origin or a direction is
/// not finite: such an axis would put NaN into every result.
const QelMathAxis& RequireFiniteAxis(const QelMathAxis& axis);

/// The point, or `QelGeometricObjectsInputError` 0x20008 "Point" when it is not finite.
const QelMathPoint& RequireFinitePoint(const QelMathPoint& point);

/// The model size of the factory, or of the default tolerance without one: an extruder or a
/// profile may come without a factory, which is reported only where geometry is made.
double ModelSizeOf(const QelGeoFactory* factory);

/// The point, or `QelGeometricObjectsInputError` 0x20008 with `what` when a coordinate lies past
/// the model size of `factory` (see `ModelSizeOf`). Beyond it the rounding of the coordinates
/// outgrows the resolution once geometry is turned or moved about it: a circle of radius 1 about an
/// axis 2e9 away is known to some 4e-7 rad, which turns a profile 1.8e9 from the axis some 300 off.
const QelMathPoint& RequirePointInModel(const QelGeoFactory* factory, const QelMathPoint& point,
                                        const char* what);

}  // namespace galvorn
