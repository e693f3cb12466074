#pragma once

#include "galvorn/extrusion/linear_extruder.h"
#include "galvorn/extrusion/revolution_extruder.h"

namespace galvorn {

/// The revolution extruder about the axis; null for a null factory. The caller deletes it. An axis
/// that is not finite, or whose origin lies past the model size, raises
/// `QelGeometricObjectsInputError` 0x20008 "Axis".
QelExtruderByCircle* QelCreateExtruder(QelGeoFactory* factory, const QelMathAxis& axis,
                                       QelSoftwareConfiguration* configuration);

/// The linear extruder whose profile stands at the point; null for a null factory. A point that is
/// not finite, or lies past the model size, raises `QelGeometricObjectsInputError` 0x20008 "Point".
QelExtruderByLine* QelCreateExtruder(QelGeoFactory* factory, const QelMathPoint& point,
                                     QelSoftwareConfiguration* configuration);

}  // namespace galvorn
