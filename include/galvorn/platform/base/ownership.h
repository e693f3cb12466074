#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace galvorn {

class QelGeometry;

/// Deletes an object that the caller owns, and clears the pointer. Null is accepted.
///
/// Objects are made by plain `new`, which never gives null; an array handed to another owner is
/// made by `new[]` and freed by `delete[]`.
///
/// Counted objects end with `Release`, and geometry with its factory's `Remove`: both are refused.
template <class T>
void Remove(T*& object) {
  // An incomplete type has no size, so this refuses it rather than delete without a destructor.
  static_assert(sizeof(T) > 0,  // NOLINT(bugprone-sizeof-expression)
                "Remove needs the complete type");
  static_assert(
      !requires(std::remove_cv_t<T> & counted) { counted.AddRef(); },
      "a counted object ends with Release");
  static_assert(!std::is_base_of_v<QelGeometry, T>, "geometry is removed by its factory");
  delete std::exchange(object, nullptr);
}

/// Holds one reference on a counted object (one with `AddRef` and `Release`), or nothing.
template <class T>
class QelRef {
 public:
  QelRef() = default;
  QelRef(std::nullptr_t) {}
  QelRef(const QelRef& other) : _Object(other._Object) {
    if (_Object) _Object->AddRef();
  }
  QelRef(QelRef&& other) noexcept : _Object(other.Detach()) {}
  template <class Derived, std::enable_if_t<std::is_convertible_v<Derived*, T*>, int> = 0>
  QelRef(QelRef<Derived> other) : _Object(other.Detach()) {}
  QelRef& operator=(QelRef other) noexcept {
    std::swap(_Object, other._Object);
    return *this;
  }
  ~QelRef() { Reset(); }

  /// Takes over a reference that the caller holds, such as that of a new object.
  static QelRef Adopt(T* object) {
    QelRef result;
    result._Object = object;
    return result;
  }
  /// Takes a reference of its own; the caller keeps theirs.
  static QelRef Share(T* object) {
    if (object) object->AddRef();
    return Adopt(object);
  }

  T* Get() const { return _Object; }
  T* operator->() const { return _Object; }
  T& operator*() const { return *_Object; }
  explicit operator bool() const { return _Object != nullptr; }

  /// Hands the reference over to the caller.
  [[nodiscard]] T* Detach() { return std::exchange(_Object, nullptr); }
  /// Gives the reference up.
  void Reset() {
    if (T* object = Detach()) object->Release();
  }

  friend bool operator==(const QelRef&, const QelRef&) = default;

 private:
  T* _Object = nullptr;
};

/// Runs an action when the scope ends, however it ends: `QelScopeExit restore([&] { ... });`.
///
/// The guard is declared after what its action touches, so that it runs while that still lives.
template <class Action>
class [[nodiscard]] QelScopeExit {
 public:
  /// The action must not throw: it may run while a raise passes.
  explicit QelScopeExit(Action action) : _Action(std::move(action)) {}
  QelScopeExit(const QelScopeExit&) = delete;
  QelScopeExit& operator=(const QelScopeExit&) = delete;
  ~QelScopeExit() {
    if (!_Armed) return;
    _Action();
    // The caller reads what the action stored, however the scope ended. GCC 12 at -O2 drops the
    // stores of an action run while raising when a loop that stores follows them: it takes the
    // raise passed on for the end of every use. This empty statement reads all memory.
    asm volatile("" ::: "memory");
  }

  /// Cancels the action.
  void Dismiss() { _Armed = false; }

 private:
  Action _Action;
  bool _Armed = true;
};

}  // namespace galvorn
