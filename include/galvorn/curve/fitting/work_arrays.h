#pragma once

// The fitting helpers grow arrays that belong to their caller. Such an array is null or comes from
// `new[]`, and the caller keeps its capacity beside it.

namespace galvorn {

/// Owns such an array: hand `data` and `capacity` to the helpers.
template <class T>
struct QelWorkArray {
  QelWorkArray() = default;
  QelWorkArray(const QelWorkArray&) = delete;
  QelWorkArray& operator=(const QelWorkArray&) = delete;
  ~QelWorkArray() { delete[] data; }

  T* data = nullptr;
  int capacity = 0;
};

/// Replaces the array by one of `newSize` entries that keeps the first `oldSize`, as far as they
/// fit. New entries are not initialised.
void ExpandArray(int*& array, int newSize, int oldSize);
void ExpandArray(double*& array, int newSize, int oldSize);

/// The same with new entries of zero.
void ExpandArrayZeroFilled(int*& array, int newSize, int oldSize);
void ExpandArrayZeroFilled(double*& array, int newSize, int oldSize);
/// The same as `ExpandArray`: this form does not clear.
void ExpandArrayZeroFilled(unsigned*& array, int newSize, int oldSize);

/// Gives an array of the caller's, of `capacity` entries, room for `size`: an array that has the
/// room is left as it is, else it is replaced by one of `size` zeros. The pointer and the capacity
/// change together once the new block is made, so an error leaves both as they were.
void ReserveWorkArray(double*& array, int& capacity, int size);
void ReserveWorkArray(int*& array, int& capacity, int size);

/// The same for two arrays of one capacity: both are replaced, or neither.
void ReserveWorkArrays(double*& values, int*& flags, int& capacity, int size);

/// The index i with values[i] <= x <= values[i + 1] in a rising array: 0 below values[1], and
/// count - 1 from the last value on. The search gallops from `start`.
int GetIntervalIndex(const double* values, int count, double x, int start);

}  // namespace galvorn
