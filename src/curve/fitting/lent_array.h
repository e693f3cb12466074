#pragma once

#include <memory>

namespace galvorn {

/// A work array that the caller lends with its capacity, and the larger one that replaces it when
/// a run needs more room. The lent array stays the caller's until `HandBack` gives the caller the
/// larger one in its place: a run that raises leaves the caller its own array, whole, and the
/// larger one goes with the trial.
template <class T>
class LentArray {
 public:
  /// The caller's array; a larger one that was never handed back is dropped.
  void Lend(T* data, int capacity) {
    _Lent = data;
    _LentCapacity = capacity;
    _Grown.reset();
    _GrownCapacity = 0;
  }

  /// Room for `size` entries: the array in use when it is large enough, else a new one of `size`
  /// zeros.
  T* Reserve(int size) {
    if (_Grown ? _GrownCapacity >= size : _LentCapacity >= size) return Current();
    _Grown.reset(new T[size]());
    _GrownCapacity = size;
    return _Grown.get();
  }

  T* Current() const { return _Grown ? _Grown.get() : _Lent; }

  /// Gives the caller the array in use. A larger one replaces the lent one, which is freed; the
  /// trial goes on borrowing what it handed back.
  void HandBack(T*& data, int& capacity) {
    if (_Grown) {
      delete[] _Lent;
      _Lent = _Grown.release();
      _LentCapacity = _GrownCapacity;
    }
    data = _Lent;
    capacity = _LentCapacity;
  }

 private:
  T* _Lent = nullptr;  // the caller's
  int _LentCapacity = 0;
  std::unique_ptr<T[]> _Grown;
  int _GrownCapacity = 0;
};

}  // namespace galvorn
