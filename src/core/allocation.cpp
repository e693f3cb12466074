/*
 * Allocates the arrays of the core through one template, for which each public function fixes the
 * element type. A null result stands for a count of zero or a failed allocation, and throwFlag
 * decides whether a failure throws instead. The arrays come from new[], so they are released with
 * delete[].
 */
#include "galvorn/core/allocation.h"

#include <cstdint>
#include <new>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/box.h"

namespace galvorn {
namespace {

template <class T>
T* NewArray(std::size_t count, int throwFlag) {
  // Zero is not a failure of memory: it never throws the memory error, and with the flag it is
  // reported.
  if (count == 0) {
    if (throwFlag) QelVyrnull();
    return nullptr;
  }
  // Keeps the byte size within PTRDIFF_MAX. For 8-byte doubles on a 64-bit platform the largest
  // count let through is 2^60 - 1.
  const bool isAddressable = count <= PTRDIFF_MAX / sizeof(T);
  // Default initialisation leaves doubles, ints and pointers without a value, so the caller has to
  // fill them.
  T* array = isAddressable ? new (std::nothrow) T[count] : nullptr;
  if (!array && throwFlag) {
    // The size in the error saturates instead of wrapping: 2^61 doubles would be 2^64 bytes, which
    // wraps to 0, so SIZE_MAX is given.
    throw QelVyrNoMoreMemoryError(count <= SIZE_MAX / sizeof(T) ? count * sizeof(T) : SIZE_MAX);
  }
  return array;
}

}  // namespace

QelCrvLimits* QelFrFNewArrayOfCrvLimits(std::size_t count, int throwFlag) {
  return NewArray<QelCrvLimits>(count, throwFlag);
}

QelMathBox* QelFrFNewArrayOfMathBoxes(std::size_t count, int throwFlag) {
  return NewArray<QelMathBox>(count, throwFlag);
}

QelMathPoint* QelFrFNewArrayOfMathPoints(std::size_t count, int throwFlag) {
  return NewArray<QelMathPoint>(count, throwFlag);
}

QelMathVector* QelFrFNewArrayOfMathVectors(std::size_t count, int throwFlag) {
  return NewArray<QelMathVector>(count, throwFlag);
}

void** QelFrFNewArrayOfPointers(std::size_t count, int throwFlag) {
  return NewArray<void*>(count, throwFlag);
}

double* QelFrFNewDouble(std::size_t count, int throwFlag) {
  return NewArray<double>(count, throwFlag);
}

int* QelFrFNewInt(std::size_t count, int throwFlag) { return NewArray<int>(count, throwFlag); }

// The elements are int and not long, since long has 64 bits on some platforms.
int* QelFrFNewLong32(std::size_t count, int throwFlag) { return NewArray<int>(count, throwFlag); }

}  // namespace galvorn
