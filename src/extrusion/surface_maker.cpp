/*
 * Ties a maker to its configuration for the maker's lifetime and, when an environment switch is
 * on, replaces a new surface by a counted clone.
 */
#include "galvorn/extrusion/surface_makers.h"

#include <cstdlib>

#include "galvorn/extrusion/extruder_by_matrix.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/configuration.h"
#include "guarded_creation.h"

namespace galvorn {

QelExtruderMaker::QelExtruderMaker(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
    : _Factory(factory), _Configuration(configuration) {
  QelSoftwareConfigurationAddRef(_Configuration, this);
}

QelExtruderMaker::~QelExtruderMaker() {
  _Factory = nullptr;
  QelSoftwareConfigurationRelease(_Configuration, this);
  _Configuration = nullptr;
}

int ExtruderCloneAndCountSwitch() {
  // Read once, on the first call, so later changes to the environment have no effect; text that is
  // not a number counts as 0.
  static const int value = [] {
    const char* text = QelGetEnv("VyrExtruderCloneAndCountSurface");
    return text ? std::atoi(text) : 0;
  }();
  return value;
}

QelSurface* CloneAndCountSurface(QelGeoFactory* factory, QelSurface* surface) {
  if (ExtruderCloneAndCountSwitch() == 0 || !surface) return surface;
  QelGeometry* clone = nullptr;
  QelExtruderByMatrix::DebugCloneAndCount(factory, surface, clone);
  auto* cloned = QelCast<QelSurface>(clone);
  if (!cloned) return surface;
  // The original goes only after the clone has proved to be a surface; otherwise the caller keeps
  // the original.
  factory->Remove(surface, 0);
  return cloned;
}

}  // namespace galvorn
