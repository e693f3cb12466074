#include "galvorn/platform/math/checks.h"

#include "galvorn/platform/base/error.h"

namespace galvorn {

void QelRaiseMathInputError(const char* what) {
  constexpr unsigned kInvalidArgument = 0x20008;
  throw QelMathInputError(kInvalidArgument, what);
}

}  // namespace galvorn
