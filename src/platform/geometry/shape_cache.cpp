/*
 * Attaches one replaceable cache to a NURBS curve or surface that has a persistent tag and is not
 * marked for removal. The slots are reached through QelGeometryLifetime, which hands back a place
 * to fill or, on a plain lookup, possibly none.
 */
#include "galvorn/platform/geometry/shape_cache.h"

#include "galvorn/platform/geometry/geometry.h"
#include "platform/geometry/lifetime.h"

namespace galvorn {

bool QelKeepsShapeCache(const QelGeometry& geometry) {
  // An object outside the factory's table has no place for one, and could leave it behind.
  const bool isKept = geometry.GetPersistentTag() != 0 && !geometry.IsMarkedForRemoval();
  return isKept &&
         (geometry.GetType() == QelNurbsCurveType || geometry.GetType() == QelNurbsSurfaceType);
}

QelShapeCache* QelGetShapeCache(const QelGeometry& geometry) {
  const std::unique_ptr<QelShapeCache>* slot = QelGeometryLifetime::FindShapeCache(geometry, false);
  return slot ? slot->get() : nullptr;
}

QelShapeCache* QelSetShapeCache(const QelGeometry& geometry, std::unique_ptr<QelShapeCache> cache) {
  // On refusal the cache dies with the parameter, so the caller must use the returned pointer.
  if (!QelKeepsShapeCache(geometry)) return nullptr;
  std::unique_ptr<QelShapeCache>& slot = *QelGeometryLifetime::FindShapeCache(geometry, true);
  // Destroys the previous cache; pointers to it must no longer be used.
  slot = std::move(cache);
  return slot.get();
}

void QelDropShapeCache(const QelGeometry& geometry) {
  QelGeometryLifetime::EraseShapeCache(geometry);
}

}  // namespace galvorn
