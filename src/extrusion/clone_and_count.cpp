/*
 * Clones one geometry through a clone manager run inside a call counter, then prints the count
 * beside the class name and persistent tag of source and clone.
 */
#include <cstdio>
#include <string>

#include "galvorn/extrusion/extruder_by_matrix.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn {

void QelExtruderByMatrix::DebugCloneAndCount(QelGeoFactory* factory, QelGeometry* geometry,
                                             QelGeometry*& clone) {
  // Cleared first so that the caller reads null, not a stale pointer, when an input is null.
  clone = nullptr;
  if (!factory || !geometry) return;
  QelCloneManager manager(factory, 1, nullptr);
  manager.Add(geometry);
  QelCallCount counter;
  // The lambda captures nothing and gets the manager through its argument.
  counter.Main([](void* argument) { static_cast<QelCloneManager*>(argument)->Run(); }, &manager);
  clone = manager.ReadImage(geometry);
  if (!clone) return;
  const std::string line = std::string(" cloned Geometry ") + " for QelCallCount " +
                           std::to_string(counter.GetCount()) + "  " + geometry->ClassName() + "#" +
                           std::to_string(geometry->GetPersistentTag()) + " -> " +
                           clone->ClassName() + "#" + std::to_string(clone->GetPersistentTag());
  std::puts(line.c_str());
}

}  // namespace galvorn
