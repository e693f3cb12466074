#pragma once

#include "galvorn/platform/spline/kernels.h"

namespace galvorn {

/// The span, from 0, of `count` rising values that holds t: the answer of `QelSearchSpan`, found by
/// walking up from the span `from`. Rising parameters, each looked up after the one before, find
/// their spans in time linear in all, where a search per parameter costs a logarithm each and
/// misses the cache. A t before `from`, or not a number, falls back to the search.
inline int QelWalkSpan(const double* values, int count, double t, int from) {
  if (from < 0 || from > count - 2 || !(values[from] <= t)) return QelSearchSpan(values, count, t);
  while (from < count - 2 && values[from + 1] <= t) ++from;
  return from;
}

}  // namespace galvorn
