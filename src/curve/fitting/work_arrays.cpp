/*
 * Grows raw work arrays that callers own through a pointer reference, and finds the interval of a
 * rising table that holds a value. Reserving swaps in a zeroed block and loses the contents;
 * expanding carries the old entries over. Either way the new block is allocated before the old one
 * is freed, so a failed allocation leaves the caller's array intact.
 */
#include "galvorn/curve/fitting/work_arrays.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace galvorn {
namespace {

/// Answers how many entries were kept.
template <class T>
int Expand(T*& array, int newSize, int oldSize) {
  // A null array keeps nothing whatever oldSize says; shrinking from 10 to 4 keeps the first 4.
  const int kept = array ? std::clamp(oldSize, 0, newSize) : 0;
  T* expanded = new T[newSize];
  std::copy_n(array, kept, expanded);
  delete[] array;
  array = expanded;
  return kept;
}

template <class T>
void ExpandAndClear(T*& array, int newSize, int oldSize) {
  const int kept = Expand(array, newSize, oldSize);
  std::fill(array + kept, array + newSize, T{0});
}

/// A block of `size` zeros, owned until it is committed.
template <class T>
std::unique_ptr<T[]> Zeros(int size) {
  return std::unique_ptr<T[]>(new T[std::max(size, 0)]());
}

/// Puts a new block in place of the caller's; nothing here throws.
template <class T>
void Commit(T*& array, std::unique_ptr<T[]> block) noexcept {
  delete[] std::exchange(array, block.release());
}

template <class T>
void ReserveZeroed(T*& array, int& capacity, int size) {
  if (capacity >= size) return;
  Commit(array, Zeros<T>(size));
  capacity = size;
}

}  // namespace

void ReserveWorkArray(double*& array, int& capacity, int size) {
  ReserveZeroed(array, capacity, size);
}

void ReserveWorkArray(int*& array, int& capacity, int size) {
  ReserveZeroed(array, capacity, size);
}

void ReserveWorkArrays(double*& values, int*& flags, int& capacity, int size) {
  if (capacity >= size) return;
  // Both blocks must exist before either is committed, since one capacity describes both arrays.
  std::unique_ptr<double[]> newValues = Zeros<double>(size);
  std::unique_ptr<int[]> newFlags = Zeros<int>(size);
  Commit(values, std::move(newValues));
  Commit(flags, std::move(newFlags));
  capacity = size;
}

void ExpandArray(int*& array, int newSize, int oldSize) { Expand(array, newSize, oldSize); }

void ExpandArray(double*& array, int newSize, int oldSize) { Expand(array, newSize, oldSize); }

void ExpandArrayZeroFilled(int*& array, int newSize, int oldSize) {
  ExpandAndClear(array, newSize, oldSize);
}

void ExpandArrayZeroFilled(double*& array, int newSize, int oldSize) {
  ExpandAndClear(array, newSize, oldSize);
}

void ExpandArrayZeroFilled(unsigned*& array, int newSize, int oldSize) {
  Expand(array, newSize, oldSize);
}

int GetIntervalIndex(const double* values, int count, double x, int start) {
  // Written as a negation so that a NaN also ends here.
  if (count < 2 || !(x >= values[1])) return 0;
  const int last = count - 1;
  if (x >= values[last]) return last;

  // The bracket grows from start in doubling steps before the bisection: for values 0 to 7, x =
  // 5.5 and start = 1 it runs 1-2, 2-4, 4-7, and the answer is 5.
  int low = std::clamp(start, 0, last);
  int high = low;
  if (values[low] <= x) {
    high = low + 1;
    for (int step = 2; values[high] < x; step *= 2) {
      low = high;
      high = std::min(high + step, last);
    }
  } else {
    low = high - 1;
    for (int step = 2; values[low] > x; step *= 2) {
      high = low;
      // The first test ensured values[1] <= x, so the descent can stop at 1.
      low = std::max(low - step, 1);
    }
  }

  while (low + 1 < high) {
    const int middle = (low + high) / 2;
    (values[middle] <= x ? low : high) = middle;
  }
  return low;
}

}  // namespace galvorn
