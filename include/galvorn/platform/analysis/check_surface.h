#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

class QelError;
class QelVyrOutput;

/// Tells whether a surface is fit to carry a face, over its current limits or those set.
class QelCheckSurface : public QelAnalysisOperator {
 public:
  /// The identifier of the error for a value that is not finite.
  static constexpr unsigned kNotFinite = 1;
  /// The identifier of the error for a twist: the normal vanishes or turns back inside, or a
  /// principal curvature exceeds 1 / resolution (see `QelTwistAnalysis`).
  static constexpr unsigned kTwisted = 2;
  /// The identifier of the error for a surface thinner than the resolution everywhere.
  static constexpr unsigned kTooThin = 14;

  /// Limits within the surface's maximal ones; unset limits stand for the current ones.
  virtual void SetLimits(const QelSurLimits& limits) = 0;
  /// Where each fault is written as one line, when the output is active; none by default. The
  /// output must outlive the runs.
  virtual void SetOutput(QelVyrOutput* output) = 0;

  /// New copies of the faults found; none for a sound surface. It raises before a run.
  virtual std::vector<std::unique_ptr<QelError>> GetCheckResult() const = 0;
};

/// Creates the check of a surface, not run. A null surface raises `QelMathInputError` 0x20003.
/// The configuration gives the behaviour level of the curvature samples, as for
/// `QelTwistAnalysis`.
QelCheckSurface* QelCreateCheckSurface(const QelGeoFactory* factory,
                                       const QelSoftwareConfiguration* configuration,
                                       const QelSurface* surface);

}  // namespace galvorn
