#pragma once

#include <algorithm>
#include <array>
#include <vector>

namespace galvorn {

/// Keeps the coordinates given to a set while the set grows, since they may lie in its own storage.
/// Low dimensions do not allocate.
class PointCopy {
 public:
  PointCopy(const double* coordinates, int dimension) {
    if (dimension > kLargestOnStack) {
      _Heap.assign(coordinates, coordinates + dimension);
    } else {
      std::copy_n(coordinates, dimension, _Stack.begin());
    }
  }

  const double* Data() const { return _Heap.empty() ? _Stack.data() : _Heap.data(); }

 private:
  static constexpr int kLargestOnStack = 32;

  std::array<double, kLargestOnStack> _Stack;
  std::vector<double> _Heap;
};

}  // namespace galvorn
