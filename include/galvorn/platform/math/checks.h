#pragma once

namespace galvorn {

/// Raises `QelMathInputError` 0x20008, the error of every invalid argument in math and numerics.
[[noreturn]] void QelRaiseMathInputError(const char* what);

/// Raises that error unless the condition holds.
inline void QelMathRequire(bool condition, const char* what) {
  if (!condition) QelRaiseMathInputError(what);
}

/// Raises that error unless 0 <= index < size.
inline void QelMathCheckIndex(int index, int size) {
  QelMathRequire(index >= 0 && index < size, "index");
}

/// Gives the size back, and raises that error when it is negative.
inline int QelMathCheckedSize(int size) {
  QelMathRequire(size >= 0, "size");
  return size;
}

}  // namespace galvorn
