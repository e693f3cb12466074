// The members of the stream that carry the types of this folder.

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

// Writes three separate doubles, each with the same label, and ReadVector reads them back one by
// one.
void QelMathStream::WriteVector(const QelMathVector& vector, const char* label) {
  for (int k = 0; k < 3; ++k) WriteDouble(vector[k], label);
}

QelMathVector QelMathStream::ReadVector(const char* label) {
  QelMathVector vector;
  for (int k = 0; k < 3; ++k) vector[k] = ReadDouble(label);
  return vector;
}

void QelMathStream::WritePoint(const QelMathPoint& point, const char* label) {
  WriteVector(QelMathVector(point), label);
}

QelMathPoint QelMathStream::ReadPoint(const char* label) { return QelMathPoint(ReadVector(label)); }

void QelMathStream::WriteVector2D(const QelMathVector2D& vector, const char* label) {
  for (int k = 0; k < 2; ++k) WriteDouble(vector[k], label);
}

QelMathVector2D QelMathStream::ReadVector2D(const char* label) {
  QelMathVector2D vector;
  for (int k = 0; k < 2; ++k) vector[k] = ReadDouble(label);
  return vector;
}

// Writes 12 doubles: the origin, then the three directions. ReadAxis depends on this order.
void QelMathStream::WriteAxis(const QelMathAxis& axis, const char* label) {
  WritePoint(axis.GetOrigin(), label);
  WriteVector(axis.GetFirstDirection(), label);
  WriteVector(axis.GetSecondDirection(), label);
  WriteVector(axis.GetThirdDirection(), label);
}

QelMathAxis QelMathStream::ReadAxis(const char* label) {
  QelMathAxis axis;
  axis.SetOrigin(ReadPoint(label));
  // The directions are read in separate statements because C++ does not fix the order in which
  // function arguments are evaluated. Reading them inside the call could mix them up.
  const QelMathVector first = ReadVector(label);
  const QelMathVector second = ReadVector(label);
  const QelMathVector third = ReadVector(label);
  axis.SetRawDirections(first, second, third);  // normalising again would change the last bits
  return axis;
}

}  // namespace galvorn
