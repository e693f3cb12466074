#pragma once

#include <memory>

namespace galvorn {

class QelGeometry;

/// What a higher layer derives from the shape of one geometry alone, such as the search structure
/// of its nearest points, kept with the geometry so that the next operator on it starts from it.
///
/// The factory of the geometry owns it. Every change of the shape or of the limits drops it, and so
/// do the removal and the destruction of the geometry; a holder of what it hands out sees no change
/// until it asks again.
class QelShapeCache {
 public:
  QelShapeCache() = default;
  QelShapeCache(const QelShapeCache&) = delete;
  QelShapeCache& operator=(const QelShapeCache&) = delete;
  virtual ~QelShapeCache() = default;
};

/// Whether a cache kept with the geometry stays true until the geometry itself changes: a NURBS
/// curve or surface of a factory, not removed. Other kinds read supports, laws or foreign data that
/// can change without telling them, and keep none.
bool QelKeepsShapeCache(const QelGeometry& geometry);

/// The cache kept with the geometry, or null.
QelShapeCache* QelGetShapeCache(const QelGeometry& geometry);

/// Keeps a cache with the geometry, in place of any it had, and answers it. When the geometry keeps
/// none, the cache is deleted and the answer is null.
QelShapeCache* QelSetShapeCache(const QelGeometry& geometry, std::unique_ptr<QelShapeCache> cache);

/// Deletes the cache kept with the geometry, if any. Each change of a shape or limits calls it.
void QelDropShapeCache(const QelGeometry& geometry);

}  // namespace galvorn
