#pragma once

#include "galvorn/platform/base/source_position.h"

// What the three distance laws share beyond their public header.

namespace galvorn {

class QelGeoFactory;
class QelGeometry;
class QelMathFunctionX;
class QelSoftwareConfiguration;
class QelTolerance;

/// Raises "GeoOpIntNonEvaluableLaw_ERR_3154". The scope guards of the caller restore the
/// recorder's nesting count on the way out.
[[noreturn]] void RaiseNonEvaluableLaw(QelSourcePosition position = QelSourcePosition::Current());

/// The tolerance of the factory of an object; the default one without object or factory.
const QelTolerance& FactoryToleranceOf(const QelGeometry* object);

/// Solves f = 0 on [low, high] with the attributes of the distance laws: the tolerance and the
/// scale option when the tolerance is scaled, "CheckExtremities" when asked. True with the root
/// when there is exactly one.
bool SolveSingleRoot(const QelMathFunctionX& f, double low, double high,
                     const QelTolerance& tolerance, bool checkExtremities,
                     const QelSoftwareConfiguration* configuration, double& root);

}  // namespace galvorn
