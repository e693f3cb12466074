#pragma once

#include <cstddef>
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

}  // namespace galvorn
