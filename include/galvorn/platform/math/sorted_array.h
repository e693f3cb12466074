#pragma once

#include <vector>

#include "galvorn/platform/math/checks.h"

namespace galvorn {

/// Stable sorts on rising keys. NaN sorts last.
class QelMathSortedArray {
 public:
  /// Leaves the keys alone: rank k holds the old index order[k], from 0.
  static void QelMathDoubleExtSort(int count, const double* keys, int* order);

  /// Sorts the keys, and carries the entries along.
  template <class Entry>
  static void QelMathDoubleSort(int count, double* keys, Entry* entries) {
    std::vector<int> order(QelMathCheckedSize(count));
    QelMathDoubleExtSort(count, keys, order.data());
    Reorder(order, keys);
    Reorder(order, entries);
  }

 private:
  template <class Value>
  static void Reorder(const std::vector<int>& order, Value* values) {
    const std::vector<Value> former(values, values + order.size());
    for (const int index : order) *values++ = former[index];
  }
};

}  // namespace galvorn
