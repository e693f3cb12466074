#include "galvorn/platform/numerics/function/wide_lanes.h"

namespace galvorn {

bool QelMathHasWideLanes() {
#if defined(__x86_64__) || defined(__i386__)
  // The features are read here rather than trusted to have been read at start-up, since a static
  // initialiser may ask first. The answer also requires that the system saves the registers.
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return wide;
#else
  return false;
#endif
}

}  // namespace galvorn
