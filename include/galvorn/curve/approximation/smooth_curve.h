#pragma once

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

/// Replaces a curve, or a curve on a surface, by a smoother NURBS (a p-NURBS on the support)
/// within a tolerance.
///
/// The run fits the input with half the tolerance at most, then moves the poles of the fit to
/// minimise their distance to the fitted ones plus a weight times a derivative energy, the weight
/// being searched so that the deviation from the input lands just under what the fit left of the
/// tolerance, and finally removes the knots that the rest of the tolerance allows.
///
/// `Run` answers 0 (smoothed), 1 (failure) or 10 (nothing smoothed: the tolerance was used up, the
/// curve was too short of poles or already smooth, or no searched weight kept the largest distance
/// from the input within the tolerance; the result is then the fitted curve). A searched smoothing
/// lies within the tolerance of the input, measured on the curve and not only at samples; a fixed
/// weight is not searched, and `GetMaxDeviation` tells how far it went. A
/// second `Run` starts from the given tolerance again, and its result replaces the one before
/// unless `GetResult` handed that one over. Runs can be recorded.
class QelSmoothCurve : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelSmoothCurve, QelVyrOperator);

  /// A fixed weight in place of the search; ignored unless above the tolerance's small value.
  virtual void SetSmoothingFactor(double weight) = 0;
  /// The orders kept at the ends, 0 to 3; any other value stands for 0. Answers 0.
  virtual int SetEndContinuities(int start, int end) = 0;
  /// Non-zero keeps the knots of the fit: no knot removal.
  virtual void SetKeepInputSegmentation(int keep) = 0;
  /// 1 smooths by the first and second derivatives; any other value by the second and third.
  virtual void SetInternalContinuity(int continuity) = 0;
  /// The curves are curves of directions, and the deviations angles. Answers the flag.
  virtual int SetAngularConstraint(int angular) = 0;
  /// The deviation from the input reached by the last run.
  virtual double GetMaxDeviation() = 0;
  /// The result, which then stays in the factory when the operator goes; null before a run.
  virtual QelCurve* GetResult() = 0;

 protected:
  explicit QelSmoothCurve(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Creates the smoothing, not run; the caller deletes it. The output dimension is 2 for a
/// p-NURBS result, which needs a curve on a surface; anything else gives 3. A null factory or curve
/// is reported and gives null.
QelSmoothCurve* QelCreateSmoothCurve(QelGeoFactory* factory, const QelCurve* curve,
                                     const QelCrvLimits& limits, int outputDimension,
                                     double tolerance, QelSoftwareConfiguration* configuration);

/// Rebuilds a recorded smoothing, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelSmoothCurve(QelVyrStream& stream, short levelOfRuntime,
                                                 short versionOfStream);

}  // namespace galvorn
