/*
 * Deletes a blend through the caller's pointer, then nulls it, so repeating the call does nothing.
 */
#include "galvorn/surface/blend/blend_surface.h"

#include "galvorn/surface/blend/geometric_blend_surface.h"

namespace galvorn {

void Remove(QelBlendSurface*& blend) {
  delete blend;
  blend = nullptr;
}

void Remove(QelGeometricBlendSurface*& blend) {
  delete blend;
  blend = nullptr;
}

}  // namespace galvorn
