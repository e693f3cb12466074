#pragma once

namespace galvorn {

/// A place in the source code. As a default argument, `Current()` is the place of the call.
struct QelSourcePosition {
  const char* file = "";
  int line = 0;

  static constexpr QelSourcePosition Current(const char* file = __builtin_FILE(),
                                             int line = __builtin_LINE()) {
    return {file, line};
  }
};

}  // namespace galvorn
