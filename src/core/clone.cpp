/*
 * Copies an object into the target factory through a clone manager and hands the copy over only if
 * it has the requested type; otherwise `clone` is not written.
 */
#include "galvorn/core/clone.h"

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {

unsigned char QelFrFCloneManager(QelGeoFactory* target, const QelIVyrObject* object,
                                 QelIVyrObject*& clone, QelGeometricType type) {
  QelCloneManager manager(target);
  manager.Add(object);
  manager.Run();
  QelTemporary<QelGeometry> copy(manager.ReadImage(object));
  if (!copy || !copy->IsATypeOf(type)) return 0;
  clone = copy.Release();
  return 1;
}

}  // namespace galvorn
