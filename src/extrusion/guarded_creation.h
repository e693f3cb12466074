#pragma once

#include <memory>

#include "galvorn/platform/base/error.h"

namespace galvorn {

class QelGeoFactory;
class QelSurface;

/// Runs a creation of the factory. An error of the platform's class comes back through `error`
/// with a null result, instead of travelling on; other exceptions pass.
template <class Create>
auto GuardedCreate(std::unique_ptr<QelError>& error, Create create) -> decltype(create()) {
  try {
    return create();
  } catch (const QelError& caught) {
    error = caught.Clone();
    return nullptr;
  }
}

/// The value of the switch "VyrExtruderCloneAndCountSurface", read once per process.
int ExtruderCloneAndCountSwitch();

/// Under the switch, the counted clone of a new surface, which is then removed from the factory;
/// otherwise the surface itself.
QelSurface* CloneAndCountSurface(QelGeoFactory* factory, QelSurface* surface);

/// The same on a surface that may be null, for the creators' results.
template <class Surface>
QelSurface* PassSurface(QelGeoFactory* factory, Surface* surface) {
  return surface ? CloneAndCountSurface(factory, surface) : nullptr;
}

}  // namespace galvorn
