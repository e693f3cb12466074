#pragma once

#include <vector>

#include "galvorn/platform/geometry/spline_law.h"

namespace galvorn {

/// The first and the second derivative at every point of a spline law.
struct QelSplineLawDerivatives {
  /// Keeps the imposed ones and chooses the others by the rules of `QelSplineLaw`.
  static QelSplineLawDerivatives Complete(const std::vector<double>& parameters,
                                          std::vector<QelSplineLaw::Condition> conditions,
                                          bool monotone, bool periodic);

  std::vector<double> first;
  std::vector<double> second;
};

}  // namespace galvorn
