#pragma once

#include <algorithm>
#include <memory>

#include "galvorn/platform/base/report.h"

namespace galvorn {

/// An array of fixed length that holds up to ten elements without allocating. Indices count from
/// 0. Misuse is reported with `QelVyrnull`, and never reaches outside the array.
template <class T>
class QelFrFSmallArray {
 public:
  static constexpr int kInlineCapacity = 10;

  /// No elements and no storage.
  QelFrFSmallArray() = default;

  /// That many zeros; at least one.
  explicit QelFrFSmallArray(int count) : _Count(count) {
    if (count < 1) {
      QelVyrnull();
    } else {
      Allocate(count);
    }
  }

  /// A copy of the elements, in storage of its own.
  QelFrFSmallArray(const QelFrFSmallArray& source) { *this = source; }

  /// An empty source is reported and changes nothing. Equal lengths reuse the storage.
  QelFrFSmallArray& operator=(const QelFrFSmallArray& source) {
    if (!source._Data) {
      QelVyrnull();
    } else if (this != &source) {
      if (!_Data || _Count != source._Count) Allocate(source._Count);
      std::copy_n(source._Data, _Count, _Data);
    }
    return *this;
  }

  /// Gives the storage up. The count stays.
  void Clear() {
    _Heap.reset();
    _Data = nullptr;
  }

  /// The number of elements, also after `Clear`.
  int Size() const { return _Count; }

  /// The elements; null without storage.
  T* Data() { return _Data; }
  const T* Data() const { return _Data; }
  T* begin() { return _Data; }
  T* end() { return _Data ? _Data + _Count : nullptr; }
  const T* begin() const { return _Data; }
  const T* end() const { return _Data ? _Data + _Count : nullptr; }

  /// After a bad index, the reference is to a spare element and the value is 0.
  T& operator[](int index) { return Holds(index) ? _Data[index] : _Spare; }
  T operator[](int index) const { return Holds(index) ? _Data[index] : T{}; }

 private:
  void Allocate(int count) {
    _Heap = count > kInlineCapacity ? std::make_unique<T[]>(count) : nullptr;
    _Data = _Heap ? _Heap.get() : _Inline;
    _Count = count;
  }

  bool Holds(int index) const {
    if (_Data && index >= 0 && index < _Count) return true;
    QelVyrnull();
    return false;
  }

  int _Count = 0;
  T* _Data = nullptr;
  std::unique_ptr<T[]> _Heap;
  T _Inline[kInlineCapacity] = {};
  T _Spare = {};
};

using QelFrFDoubleArray = QelFrFSmallArray<double>;
using QelFrFIntArray = QelFrFSmallArray<int>;

}  // namespace galvorn
