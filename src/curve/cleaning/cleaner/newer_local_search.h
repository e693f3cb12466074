#pragma once

#include "curve/cleaning/cleaner/newer_cleaner.h"

namespace galvorn {

/// The data of one joint search of the two law bounds of a connection.
struct QelCCVCleanerV2Cx6LocalSearch {
  int i;
  int j;
  double& a1;
  double& m1;
  double& b1;
  QelCCVCleanerV2Cx6PFS& e1;
  double& a2;
  double& m2;
  double& b2;
  QelCCVCleanerV2Cx6PFS& e2;
  QelCCVCleanerV2Cx6ConnectionTargets& targets;
  double length1;
  double length2;
  const QelCrvLimits& limits1;
  const QelCrvLimits& limits2;
  double& s1;
  double& s2;
  QelMathNurbsMultiForm*& law1;
  QelMathNurbsMultiForm*& law2;
  /// The admissible bounds of curve 1 (min, max), then of curve 2; read by the bisection search.
  double ranges[4] = {0, 0, 0, 0};
  /// The three-station flags of the two laws.
  int flags[2] = {0, 0};
};

}  // namespace galvorn
