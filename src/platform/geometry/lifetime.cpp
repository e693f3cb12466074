/*
 * Counts the holds on geometry objects and destroys an object once it is marked for removal and
 * nothing holds it. An unmarked object has one extra unit of weight, so dropping its last hold
 * does not destroy it. Drop, DropReference and Remove all end in DestroyIfUnwanted, which acts at
 * weight zero. A mutex guards the set of living objects that Find consults.
 */
#include "platform/geometry/lifetime.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "galvorn/platform/geometry/factory.h"

namespace galvorn {
namespace {

struct LivingObjects {
  std::mutex mutex;
  std::unordered_set<const QelGeometry*> objects;
};

/// Never destroyed, since a static factory may close at any moment of the exit.
LivingObjects& Living() {
  static auto* living = new LivingObjects;
  return *living;
}

void Unregister(const QelGeometry* object) {
  const std::lock_guard lock(Living().mutex);
  Living().objects.erase(object);
}

}  // namespace

void QelGeometryLifetime::Register(const QelGeometry* object) {
  const std::lock_guard lock(Living().mutex);
  Living().objects.insert(object);
}

QelGeometry* QelGeometryLifetime::Find(const QelGeometry* object) {
  if (object == nullptr) return nullptr;
  const std::lock_guard lock(Living().mutex);
  return Living().objects.contains(object) ? const_cast<QelGeometry*>(object) : nullptr;
}

int& QelGeometryLifetime::Counter(QelGeometry& object, Count count) {
  if (count == Count::kLocks) return object._Locks;
  return count == Count::kUses ? object._Uses : object._Dependents;
}

int QelGeometryLifetime::CountHolds(const QelGeometry& object) {
  return object._Locks + object._Uses + object._Dependents +
         static_cast<int>(object._Holders.size());
}

int QelGeometryLifetime::Drop(QelGeometry& object, Count count) {
  int& counter = Counter(object, count);
  // A surplus drop leaves the counter at zero.
  if (counter > 0) --counter;
  return DestroyIfUnwanted(object);
}

int QelGeometryLifetime::AddReference(QelGeometry& object, const void* holder) {
  object._Holders.push_back(holder);
  return Weight(object);
}

int QelGeometryLifetime::DropReference(QelGeometry& object, const void* holder) {
  std::vector<const void*>& holders = object._Holders;
  // A holder may be listed several times, and one call takes out one entry. The last entry fills
  // the gap, so the order is not kept.
  const auto found = std::find(holders.rbegin(), holders.rend(), holder);
  if (found != holders.rend()) {
    *found = holders.back();
    holders.pop_back();
  }
  return DestroyIfUnwanted(object);
}

void QelGeometryLifetime::Remove(QelGeometry& object, bool withComponents) {
  object._Marked = true;
  // A later call without components does not withdraw an earlier request for them.
  object._RemovesComponents |= withComponents;
  EraseShapeCache(object);
  DestroyIfUnwanted(object);
}

int QelGeometryLifetime::DestroyIfUnwanted(QelGeometry& object) {
  const int weight = Weight(object);
  if (weight > 0) return weight;

  // Collected first, because the object cannot be asked after Destroy.
  std::vector<QelGeometry*> components;
  if (object._RemovesComponents) components = object.GetRemovableComponents();

  // Held meanwhile, so that one that is already marked also hands the mode down.
  for (QelGeometry* component : components) {
    if (Find(component)) Take(*component, Count::kDependents);
  }
  Destroy(&object);
  for (QelGeometry* component : components) {
    if (!Find(component)) continue;
    // A count of 1 is the hold taken above. Remove then only marks the component, and the Drop
    // below destroys it; one with other holds is left unmarked.
    if (CountHolds(*component) == 1) Remove(*component, true);
    Drop(*component, Count::kDependents);
  }
  return 0;
}

void QelGeometryLifetime::Destroy(QelGeometry* object) {
  Unregister(object);
  object->_Factory->Forget(object);
  delete object;
}

}  // namespace galvorn
