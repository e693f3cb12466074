#pragma once

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"

// Before the connections of a chain are cleaned, each curve becomes a NURBS of bounded degree that
// is at least C2 inside, and runs in the chain's direction: the cleaner moves control points and
// would otherwise fight the breaks inside a curve. What is created here is the caller's.

namespace galvorn {

class QelSoftwareConfiguration;

namespace QelCurvesImprovementUtilities {

/// The kinds of curve that `Approx` takes.
inline constexpr int kCurveIn3D = 0;
inline constexpr int kCurveOnSurface = 1;  ///< a p-curve
inline constexpr int kHybridCurve = 2;     ///< a merged curve, or a p-curve handled as one

/// Turns one curve of a chain into a NURBS of at least degree 5 (lowered to a NURBS's own degree
/// when smaller) within `tolerance` of it on `limits`, and reverses it when `orientation` is -1,
/// which then becomes 1. `result` is a new curve, or `curve` itself when nothing had to change;
/// `resultLimits` are its limits and `deviation` the distance reached, in space.
///
/// When `checkContinuity` is set and the factory asks for C1 curves, a curve with breaks below C2
/// inside is converted as a whole by the C^n-to-C2 conversion instead of being approximated;
/// `forcedLocalOptimisation` (0 for none) goes to that conversion.
///
/// Answers 0; 1 for a missing input or a failed approximation, 2 for a failed hybrid one, 10 when
/// the conversion raised a platform error, 11 when the continuity analysis fails. Intermediate
/// curves are removed.
int Approx(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory, QelCurve*& curve,
           const QelCrvLimits& limits, int& orientation, double tolerance, int degree, int kind,
           int forcedLocalOptimisation, QelCurve*& result, QelCrvLimits& resultLimits,
           double& deviation, int checkContinuity);

/// Approximates one curve on its limits with the platform's approximation, in (u, v) with
/// `parametric`. Answers 0; 1 without curve or factory, 2 without operator, 4 without result, 10
/// when the run raised. The result's limits are nudged so that its ends lie on the same patches
/// of a support as those of the curve.
int ApproxCurve(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                QelCurve*& curve, const QelCrvLimits& limits, double tolerance, int degree,
                int parametric, QelCurve*& result, QelCrvLimits& resultLimits, double& deviation);

/// Approximates both components of a merged curve, or a p-curve and its image, and merges the
/// results. `tolerance` is in space. Answers 0, also without anything to do (and then `result` is
/// untouched); 1 when the p-curve or the merge fails, 2 when the curve in space fails.
int ApproxHybridCurve(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                      QelCurve*& curve, const QelCrvLimits& limits, double tolerance, int degree,
                      QelMergedCurve*& result, QelCrvLimits& resultLimits, double& deviation);

/// Merges the consecutive knots of a NURBS or a p-NURBS whose points lie within `distance`. Writes
/// a new curve when knots were merged and leaves `result` alone otherwise; null for another kind
/// of curve. Both end knots are always kept.
void RemoveKnotAtConfusion(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                           const QelCurve* curve, QelCurve*& result, double distance);

}  // namespace QelCurvesImprovementUtilities
}  // namespace galvorn
