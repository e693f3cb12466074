#pragma once

#include <memory>

#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/geometry/shape_cache.h"

namespace galvorn {

/// The rules by which geometry lives and dies, and the process-wide set of living objects.
class QelGeometryLifetime {
 public:
  /// The sorts of hold that are plain counts.
  enum class Count { kLocks, kUses, kDependents };

  static void Register(const QelGeometry* object);

  /// The object when it lives, else null. The pointer is not read.
  static QelGeometry* Find(const QelGeometry* object);

  /// These take living objects. Those that give a hold up answer `Weight`, 0 once it is destroyed.
  static int Take(QelGeometry& object, Count count) { return ++Counter(object, count); }
  static int Drop(QelGeometry& object, Count count);
  static int AddReference(QelGeometry& object, const void* holder);
  static int DropReference(QelGeometry& object, const void* holder);
  static int GetUses(const QelGeometry& object) { return object._Uses; }

  static void Remove(QelGeometry& object, bool withComponents);

  /// Destroys the object, held or not.
  static void Destroy(QelGeometry* object);

  /// The slot of the shape cache of an object in its factory; null when it has none and `create`
  /// is false.
  static std::unique_ptr<QelShapeCache>* FindShapeCache(const QelGeometry& object, bool create);
  static void EraseShapeCache(const QelGeometry& object);

 private:
  static int& Counter(QelGeometry& object, Count count);
  static int CountHolds(const QelGeometry& object);

  /// The holds, plus 1 while the object is not marked.
  static int Weight(const QelGeometry& object) {
    return CountHolds(object) + (object._Marked ? 0 : 1);
  }
  static int DestroyIfUnwanted(QelGeometry& object);
};

}  // namespace galvorn
