#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// Merges two curves that coincide over a stretch into one edge curve.
///
/// The map between their parameters is affine when that holds within a tenth of the resolution;
/// otherwise it interpolates the feet of the first curve on the second, as closely.
class QelEdgeCurveComputation : public QelAnalysisOperator {
 public:
  virtual void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) = 0;
  /// How far the curves may part; ten resolutions by default.
  virtual void SetTolerance(double tolerance) = 0;

  /// A new `QelMergedCurve` over the common stretch, with the parameter of the first curve. Null
  /// before a run, and when the curves part by more than the tolerance or the map is not monotone.
  virtual QelEdgeCurve* GetEdgeCurve() const = 0;

  /// Deletes the operator.
  void Release() { delete this; }
};

using QelIPGMEdgeCurveComputation = QelEdgeCurveComputation;

/// Creates the computation, not run. Either curve may be an edge curve.
QelEdgeCurveComputation* QelCreateEdgeCurveComputation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelCurve* first, const QelCurve* second);

/// The same.
inline QelIPGMEdgeCurveComputation* QelPGMCreateEdgeCurveComputation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelCurve* first, const QelCurve* second) {
  return QelCreateEdgeCurveComputation(factory, configuration, first, second);
}

}  // namespace galvorn
