#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

class QelError;

/// Tells whether a curve is fit to carry an edge, over its current limits.
class QelCheckCurve : public QelAnalysisOperator {
 public:
  /// The identifier of the error for a value that is not finite.
  static constexpr unsigned kNotFinite = 1;
  /// The identifier of the error for a length in 3D below the resolution, as at a pole.
  static constexpr unsigned kTooShort = 14;

  /// New copies of the faults found; none for a sound curve. It raises before a run.
  virtual std::vector<std::unique_ptr<QelError>> GetCheckResult() const = 0;
};

/// Creates the check of a curve, not run.
QelCheckCurve* QelCreateCheckCurve(const QelGeoFactory* factory,
                                   const QelSoftwareConfiguration* configuration,
                                   const QelCurve* curve);

}  // namespace galvorn
