#pragma once

#include <memory>
#include <vector>

#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/operator/generalized_sweep.h"

// What a sweep's checker says of its tolerance, asked as a caller asks it.

namespace galvorn::test {

/// The codes of the guide and profile deviation warnings of the sweep checker's external
/// diagnosis, asked with both global analyses (the diagnosis warns only when the continuity
/// analysis is asked too); {-1} when the sweep has no checker.
inline std::vector<int> DeviationWarnings(QelGeneralizedSweepSurface& sweep) {
  std::unique_ptr<QelFrFSweepChecker> checker(sweep.GetSweepChecker());
  if (!checker) return {-1};
  checker->ActivateChecker(1);
  checker->ActivateGlobalExternalDeviationsAnalysis(1);
  checker->ActivateGlobalInternalDeviationsAnalysis(1);
  checker->Run();
  std::vector<int> codes;
  checker->BeginningWarning();
  while (checker->NextWarning()) {
    QelCurve *first = nullptr, *second = nullptr;
    const int code = checker->GetCoupleOfCurvesError(first, second);
    if (code == kGuideDeviation || code == kProfileDeviation) codes.push_back(code);
  }
  return codes;
}

}  // namespace galvorn::test
