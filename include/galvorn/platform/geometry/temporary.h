#pragma once

#include <type_traits>
#include <utility>

#include "galvorn/platform/geometry/holds.h"

namespace galvorn {

/// Geometry that is removed from its factory when the scope ends, unless it is released first.
/// It holds the object meanwhile, so a removal by someone else does no harm.
template <class T>
class QelTemporary {
 public:
  QelTemporary() = default;

  /// `mode` is that of `QelGeoFactory::Remove`.
  explicit QelTemporary(T* object, int mode = 0) : _Hold(object), _Mode(mode) {}

  QelTemporary(QelTemporary&& other) noexcept : _Hold(std::move(other._Hold)), _Mode(other._Mode) {}

  template <class Derived, class = std::enable_if_t<std::is_convertible_v<Derived*, T*>>>
  QelTemporary(QelTemporary<Derived>&& other) : _Hold(other.Get()), _Mode(other.GetMode()) {
    other.Release();
  }

  QelTemporary& operator=(QelTemporary&& other) noexcept {
    QelTemporary taken(std::move(other));
    std::swap(_Hold, taken._Hold);
    std::swap(_Mode, taken._Mode);
    if (taken.Get() == Get()) taken.Release();
    return *this;
  }

  ~QelTemporary() { _Hold.Remove(_Mode); }

  /// Removes the present object and takes another.
  void Reset(T* object = nullptr) { *this = QelTemporary(object, _Mode); }

  /// Leaves the object in the factory and answers it.
  T* Release() {
    T* object = Get();
    _Hold = QelHold<T>();
    return object;
  }

  T* Get() const { return _Hold.Get(); }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  int GetMode() const { return _Mode; }

 private:
  QelHold<T> _Hold;
  int _Mode = 0;
};

}  // namespace galvorn
