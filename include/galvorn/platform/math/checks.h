#pragma once

namespace galvorn {

class QelMathAxis;
class QelMathPlane;
class QelMathPoint;
class QelMathVector;
class QelMathPoint2D;
class QelMathVector2D;

// `QelMathInputError` 0x20008 is the error of every invalid argument in math and numerics. Its
// first parameter names the argument, its second says what the value was and the bound it broke
// (`invalid_value.h` has the checks that give both).

/// Raises that error for an index outside [0, size), with the index and the size.
[[noreturn]] void QelRaiseBadIndex(int index, int size);

/// Raises that error for a negative size, with the size.
[[noreturn]] void QelRaiseBadSize(int size);

/// Raises that error unless 0 <= index < size.
inline void QelMathCheckIndex(int index, int size) {
  if (index < 0 || index >= size) QelRaiseBadIndex(index, size);
}

/// Gives the size back, and raises that error when it is negative.
inline int QelMathCheckedSize(int size) {
  if (size < 0) QelRaiseBadSize(size);
  return size;
}

// ---- The numbers a caller hands over ----
//
// A NaN or an infinity is never a setting: every factory and setter refuses it in any number that
// a caller hands over (a tolerance, length, ratio, radius, unit, point, weight, law value), with
// code 0x20008 and the name of the argument, in the class of error that its header documents. A
// setter that refuses leaves its operator as it was.

/// The class of the error that a refused argument raises: `QelMathInputError` in math and
/// numerics, `QelFrFOpeInputError` in the operators, `QelGeometricObjectsInputError` in the
/// creators of geometry and the extruders.
enum class QelInputErrorClass { kMath, kOperator, kGeometry };

/// Raises that error unless the number, or every coordinate, is finite.
void QelRequireFinite(double value, const char* what, QelInputErrorClass errorClass);
void QelRequireFinite(const QelMathPoint& point, const char* what, QelInputErrorClass errorClass);
void QelRequireFinite(const QelMathVector& vector, const char* what, QelInputErrorClass errorClass);
void QelRequireFinite(const QelMathPoint2D& point, const char* what, QelInputErrorClass errorClass);
void QelRequireFinite(const QelMathVector2D& vector, const char* what,
                      QelInputErrorClass errorClass);
/// The origin and every direction.
void QelRequireFinite(const QelMathAxis& axis, const char* what, QelInputErrorClass errorClass);
/// The origin and both directions.
void QelRequireFinite(const QelMathPlane& plane, const char* what, QelInputErrorClass errorClass);

/// Raises that error unless the number is finite and above zero: for a tolerance whose
/// operator gives no meaning to zero or less.
void QelRequirePositive(double value, const char* what, QelInputErrorClass errorClass);

/// Raises that error unless the number is finite and at most `bound` in size: for a radius, a
/// length or a distance, which cannot go past the infinite length of the model.
void QelRequireWithin(double value, double bound, const char* what, QelInputErrorClass errorClass);

/// Raises that error unless every coordinate is finite and the point lies within `bound` of the
/// origin: for a point that a caller hands over, which cannot lie past the infinite length.
void QelRequireWithin(const QelMathPoint& point, double bound, const char* what,
                      QelInputErrorClass errorClass);

}  // namespace galvorn
