#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Moves the inner values of a strictly rising sequence until neighbouring intervals differ by at
/// most a target ratio, or until that stops improving.
class QelQBalancing : public QelVyrVirtual {
 public:
  /// Balances and answers 0. Another run goes on from the last.
  virtual int Run() = 0;

  /// Hands the sequence over: the caller frees it, once, with `delete[]`. Before a run it is the
  /// input. `count` may be null.
  virtual double* GetResult(int* count) = 0;
  /// The largest ratio of neighbouring intervals that the last run reached.
  virtual double GetMaxRatio() = 0;

  /// Stores *count + 1 values, which have no effect, and answers *count.
  virtual int SetIndexArray(const int* values, const int* count) = 0;
};

/// Creates a balancing, not run, which the caller deletes. A target of 1 or less keeps the input.
/// The parameters are copied; `extraValues` and `indexCount` have no effect.
///
/// The constraints are borrowed. When the FIRST step moves a constrained parameter (from 0) up or
/// down by more than its allowance, the result is the input.
QelQBalancing* QelCreateQBalancing(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   double targetRatio, const double* params, int n,
                                   const double* extraValues, int indexCount,
                                   const int* constrainedIndices, int constraintCount,
                                   const double* upperAllowance, const double* lowerAllowance);

/// The same with the default tolerance.
QelQBalancing* QelCreateQBalancing(double targetRatio, const double* params, int n,
                                   const double* extraValues, int indexCount,
                                   const int* constrainedIndices, int constraintCount,
                                   const double* upperAllowance, const double* lowerAllowance);

}  // namespace galvorn
