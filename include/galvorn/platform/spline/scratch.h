#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace galvorn {

/// The highest degree that evaluates without allocating. It is not a limit on degrees.
inline constexpr int kMaxStackDegree = 31;

/// Uninitialised working space of doubles: on the stack up to `StackSize`, on the heap beyond.
template <int StackSize>
class QelScratch {
 public:
  explicit QelScratch(int size) : _Data(_Stack) {
    if (size <= StackSize) return;
    _Heap.resize(static_cast<std::size_t>(size));
    _Data = _Heap.data();
  }
  QelScratch(const QelScratch&) = delete;
  QelScratch& operator=(const QelScratch&) = delete;

  double* Data() { return _Data; }
  double& operator[](int index) { return _Data[index]; }

 private:
  double _Stack[StackSize];
  std::vector<double> _Heap;
  double* _Data;
};

/// Room for `Rows` values per basis function of one arc.
template <int Rows>
using QelBasisScratch = QelScratch<Rows*(kMaxStackDegree + 1)>;

/// Uninitialised working bytes that the thread keeps once they are released, for the next work of
/// its size. A solve repeated on large inputs then takes no large block from the heap each time,
/// and neither its speed nor its page faults depend on when the allocator hands memory back to the
/// system. A thread keeps a few blocks, `kKeptBytes` in all; a larger one goes back to the heap.
class QelKeptBlock {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t(16) << 20;

  explicit QelKeptBlock(std::size_t bytes);
  ~QelKeptBlock();
  QelKeptBlock(const QelKeptBlock&) = delete;
  QelKeptBlock& operator=(const QelKeptBlock&) = delete;

 protected:
  std::byte* Bytes() const { return _Bytes.get(); }

 private:
  std::unique_ptr<std::byte[]> _Bytes;
  std::size_t _Capacity;
};

/// A kept block of `size` values of a plain type, uninitialised.
template <class T>
class QelKeptScratch : private QelKeptBlock {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t));

 public:
  /// A size whose bytes pass the range of `std::size_t` raises `std::bad_array_new_length`.
  explicit QelKeptScratch(std::size_t size) : QelKeptBlock(BytesOf(size)), _Size(size) {}

  T* Data() const { return reinterpret_cast<T*>(Bytes()); }
  T& operator[](std::size_t index) const { return Data()[index]; }
  std::size_t Size() const { return _Size; }

 private:
  static std::size_t BytesOf(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    return size * sizeof(T);
  }

  std::size_t _Size;
};

}  // namespace galvorn
