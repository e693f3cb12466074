/*
 * Counts what keeps a geometric object in use: references, locks, uses and dependents. Each entry
 * point first passes its pointer through Lifetime::Find and works only on the object that comes
 * back, so a pointer it does not find leads to no action, or to a count of 0. References name
 * their holder, while the other three are plain counts that go through TakeHold and DropHold.
 */
#include "galvorn/platform/geometry/holds.h"

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/geometry/lifetime.h"

namespace galvorn {
namespace {

using Lifetime = QelGeometryLifetime;
using LifetimeCount = QelGeometryLifetime::Count;

constexpr int kRemoveWithComponents = 1;

int TakeHold(const QelGeometry* object, LifetimeCount count) {
  QelGeometry* living = Lifetime::Find(object);
  return living ? Lifetime::Take(*living, count) : 0;
}

void DropHold(const QelGeometry* object, LifetimeCount count) {
  if (QelGeometry* living = Lifetime::Find(object)) Lifetime::Drop(*living, count);
}

}  // namespace

int QelAddRef(const QelGeometry* object, const void* holder) {
  QelGeometry* living = Lifetime::Find(object);
  return living ? Lifetime::AddReference(*living, holder) : 0;
}

int QelRelease(const QelGeometry* object, const void* holder) {
  QelGeometry* living = Lifetime::Find(object);
  return living ? Lifetime::DropReference(*living, holder) : 0;
}

// The holder is ignored, so locks cannot be told apart and each one needs its own unlock.
void QelLockCurve(const QelCurve* curve, const void*) { TakeHold(curve, LifetimeCount::kLocks); }

void QelUnlockCurve(const QelCurve* curve, const void*) { DropHold(curve, LifetimeCount::kLocks); }

void QelLockSurface(const QelSurface* surface, const void*) {
  TakeHold(surface, LifetimeCount::kLocks);
}

void QelUnlockSurface(const QelSurface* surface, const void*) {
  DropHold(surface, LifetimeCount::kLocks);
}

void QelVyrSpecialAccess::IncUseCount(const QelGeometry* object) {
  TakeHold(object, LifetimeCount::kUses);
}

void QelVyrSpecialAccess::IncUseCount(const QelGeometry* object, int& count) {
  count = TakeHold(object, LifetimeCount::kUses);
}

void QelVyrSpecialAccess::DecUseCount(const QelGeometry* object) {
  DropHold(object, LifetimeCount::kUses);
}

void QelVyrSpecialAccess::DecUseCount(const QelGeometry* object, int& count, bool deleteIfUnused) {
  bool deleted = false;
  DecUseCount(object, count, deleteIfUnused, deleted);
}

void QelVyrSpecialAccess::DecUseCount(const QelGeometry* object, int& count, bool deleteIfUnused,
                                      bool& deleted) {
  // Set first, so that an object not found, or one without uses, reports 0 and not deleted, and
  // the count cannot go below zero.
  count = 0;
  deleted = false;
  QelGeometry* living = Lifetime::Find(object);
  if (living == nullptr || Lifetime::GetUses(*living) == 0) return;

  // Worked out in advance, because the object may no longer exist once its last use is dropped.
  count = Lifetime::GetUses(*living) - 1;
  // Removal is asked for while the last use is still held, since Drop below still needs the
  // object.
  if (count == 0 && deleteIfUnused) Lifetime::Remove(*living, false);
  deleted = Lifetime::Drop(*living, LifetimeCount::kUses) == 0;
}

QelGeometry* QelVyrValidObject(const QelGeometry* object) { return Lifetime::Find(object); }

QelGeometry* QelVyrValidObject(const QelGeometry* object, int& invalidity) {
  QelGeometry* living = Lifetime::Find(object);
  // Any pointer that is neither null nor found counts as destroyed, even one that never was an
  // object.
  invalidity = living ? QelVyrValid : object ? QelVyrDestroyedObject : QelVyrNullObject;
  return living;
}

bool IsValidGeometricObject(const QelGeometry* object) { return Lifetime::Find(object) != nullptr; }

void QelRemoveGeometry(const QelGeometry* object, int mode) {
  if (QelGeometry* living = Lifetime::Find(object)) {
    // Only mode 1 takes the components along; any other value removes the object alone.
    Lifetime::Remove(*living, mode == kRemoveWithComponents);
  }
}

// These holds count as dependents, apart from uses, so DecUseCount does not see them in its count.
void QelHoldBase::Take(const QelGeometry* object) { TakeHold(object, LifetimeCount::kDependents); }

void QelHoldBase::Drop(const QelGeometry* object) { DropHold(object, LifetimeCount::kDependents); }

}  // namespace galvorn
