#pragma once

#include <cstddef>

namespace galvorn {

class QelCrvLimits;
class QelMathBox;
class QelMathPoint;
class QelMathVector;

/// Arrays that pass from one owner to another, who frees them with `delete[]`. Objects are
/// default-constructed; scalars and pointers are not set.
///
/// A count of 0 gives null, and so does a lack of memory. With `throwFlag`, the first is reported
/// and the second raises `QelVyrNoMoreMemoryError`.
QelCrvLimits* QelFrFNewArrayOfCrvLimits(std::size_t count, int throwFlag = 1);
QelMathBox* QelFrFNewArrayOfMathBoxes(std::size_t count, int throwFlag = 1);
QelMathPoint* QelFrFNewArrayOfMathPoints(std::size_t count, int throwFlag = 1);
QelMathVector* QelFrFNewArrayOfMathVectors(std::size_t count, int throwFlag = 1);
void** QelFrFNewArrayOfPointers(std::size_t count, int throwFlag = 1);
double* QelFrFNewDouble(std::size_t count, int throwFlag = 1);
int* QelFrFNewInt(std::size_t count, int throwFlag = 1);
int* QelFrFNewLong32(std::size_t count, int throwFlag = 1);

}  // namespace galvorn
