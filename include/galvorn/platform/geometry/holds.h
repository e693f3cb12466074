#pragma once

#include <utility>

#include "galvorn/platform/geometry/forward.h"

// Holds keep a removed object alive (see QelGeometry). Null objects are ignored everywhere, and so
// is giving up a hold that was not taken or whose object is gone.

namespace galvorn {

/// Takes a reference for that holder. Answers the number of holds of all sorts, plus 1 while the
/// object is not marked.
int QelAddRef(const QelGeometry* object, const void* holder);

/// Gives up one reference of that holder and answers the same count: 0 means destroyed.
int QelRelease(const QelGeometry* object, const void* holder);

/// Locks are counted, whatever their holder. A locked object can still be edited.
void QelLockCurve(const QelCurve* curve, const void* holder = nullptr);
void QelUnlockCurve(const QelCurve* curve, const void* holder = nullptr);
void QelLockSurface(const QelSurface* surface, const void* holder = nullptr);
void QelUnlockSurface(const QelSurface* surface, const void* holder = nullptr);

/// The use count of an object.
class QelVyrSpecialAccess {
 public:
  /// `count` receives the number of uses after the call.
  static void IncUseCount(const QelGeometry* object);
  static void IncUseCount(const QelGeometry* object, int& count);

  /// With `deleteIfUnused`, giving up the last use also marks the object. `deleted` tells whether
  /// the call destroyed it.
  static void DecUseCount(const QelGeometry* object);
  static void DecUseCount(const QelGeometry* object, int& count, bool deleteIfUnused = false);
  static void DecUseCount(const QelGeometry* object, int& count, bool deleteIfUnused,
                          bool& deleted);
};

/// Why `QelVyrValidObject` refuses a pointer.
enum QelVyrInvalidity : int { QelVyrValid = 0, QelVyrNullObject = 1, QelVyrDestroyedObject = 2 };

/// The object when it lives in some factory, marked or not; otherwise null. It never reads through
/// the pointer and never raises.
QelGeometry* QelVyrValidObject(const QelGeometry* object);
QelGeometry* QelVyrValidObject(const QelGeometry* object, int& invalidity);
bool IsValidGeometricObject(const QelGeometry* object);

/// `Remove` on the object's own factory.
void QelRemoveGeometry(const QelGeometry* object, int mode = 0);

/// The untyped half of `QelHold`.
class QelHoldBase {
 protected:
  static void Take(const QelGeometry* object);
  static void Drop(const QelGeometry* object);
};

/// A pointer that holds its object for as long as it lives; this is how one geometry rests on
/// another. An operand made only for its holder is removed at once, and so dies with the hold.
template <class T>
class QelHold : private QelHoldBase {
 public:
  QelHold() = default;
  explicit QelHold(const T* object) : _Object(const_cast<T*>(object)), _Geometry(object) {
    Take(_Geometry);
  }
  QelHold(const QelHold& other) : _Object(other._Object), _Geometry(other._Geometry) {
    Take(_Geometry);
  }
  QelHold(QelHold&& other) noexcept { Swap(other); }
  QelHold& operator=(QelHold other) noexcept {
    Swap(other);
    return *this;
  }
  ~QelHold() { Drop(_Geometry); }

  /// Holds `object` before letting the former one go.
  void Reset(const T* object = nullptr) { *this = QelHold(object); }

  /// Marks the object for removal; it lives at least as long as this hold.
  void Remove(int mode = 0) const { QelRemoveGeometry(_Geometry, mode); }

  T* Get() const { return _Object; }
  T* operator->() const { return _Object; }
  T& operator*() const { return *_Object; }
  explicit operator bool() const { return _Object != nullptr; }

 private:
  void Swap(QelHold& other) noexcept {
    std::swap(_Object, other._Object);
    std::swap(_Geometry, other._Geometry);
  }

  T* _Object = nullptr;
  const QelGeometry* _Geometry = nullptr;  ///< lets `T` be incomplete where the hold is dropped
};

/// Holds a new object and removes it at once, so that it dies with its last holder.
template <class T>
QelHold<T> QelHoldAsOperand(T* object) {
  QelHold<T> hold(object);
  hold.Remove();
  return hold;
}

}  // namespace galvorn
