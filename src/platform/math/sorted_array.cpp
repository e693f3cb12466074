/*
 * Sorts indices rather than keys, keeping the order of equal keys: 3, NaN, 1 give 2, 0, 1.
 */
#include "galvorn/platform/math/sorted_array.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace galvorn {

void QelMathSortedArray::QelMathDoubleExtSort(int count, const double* keys, int* order) {
  std::iota(order, order + QelMathCheckedSize(count), 0);
  std::stable_sort(order, order + count, [keys](int a, int b) {
    // NaN counts as larger than any number, because a plain < would break the ordering that the
    // sort requires.
    return std::isnan(keys[b]) ? !std::isnan(keys[a]) : keys[a] < keys[b];
  });
}

}  // namespace galvorn
