#pragma once

#include "galvorn/platform/geometry/geometry.h"

namespace galvorn {

/// Copies one object into a factory. Answers 1 and sets `clone` when the copy is of that type;
/// otherwise answers 0, and leaves `clone` and the factory as they were.
unsigned char QelFrFCloneManager(QelGeoFactory* target, const QelIVyrObject* object,
                                 QelIVyrObject*& clone, QelGeometricType type);

}  // namespace galvorn
