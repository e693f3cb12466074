#pragma once

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/function/function_xy.h"

/// Extrema of functions of one and two variables. No test on the values is absolute, and nothing is
/// evaluated outside the bounds. Attributes and configuration may be null; the configuration
/// changes no result.

namespace galvorn {

class QelMathAttrList;
class QelMathPolynomX;
class QelMathSetOfPointsND;
class QelSoftwareConfiguration;

/// Appends exactly one parameter: that of the global maximum, ends included, the lowest on a tie.
/// A value that is not finite answers 1, and a point is still given. Polynomials, whole or
/// piecewise, are compared at the roots of their derivative; other functions are sampled in 64 even
/// steps and at their breaks, and each peak is refined.
QelMathDiagnostic MaximizeFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                    QelMathSetOfPointsND& result,
                                    const QelMathAttrList* attributes = nullptr,
                                    const QelSoftwareConfiguration* configuration = nullptr);
/// The same for the global minimum.
QelMathDiagnostic MinimizeFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                    QelMathSetOfPointsND& result,
                                    const QelMathAttrList* attributes = nullptr,
                                    const QelSoftwareConfiguration* configuration = nullptr);

/// Appends exactly one parameter: that of the largest norm of the vector (x, y, z) on the interval,
/// found as the global maximum of the polynomial x^2 + y^2 + z^2 about the origin of x. A null z
/// stands for a plane vector. Answers as `MaximizeFunctionX`, with the same attributes.
QelMathDiagnostic MaximizeVectorNormX(const QelMathPolynomX& x, const QelMathPolynomX& y,
                                      const QelMathPolynomX* z, const QelMathInterval& interval,
                                      QelMathSetOfPointsND& result,
                                      const QelMathAttrList* attributes = nullptr,
                                      const QelSoftwareConfiguration* configuration = nullptr);

/// Appends exactly one point (x, y): the global maximum on the rectangle. A grid of
/// "SamplingPointsX" by "SamplingPointsY" points (17 by default) is sampled and its best peaks are
/// refined, unless the samples differ by less than the real "TolForCst". A value that is not finite
/// answers 1, and a point is still given.
QelMathDiagnostic MaximizeFunctionXY(const QelMathFunctionXY& f, const QelMathInterval& xInterval,
                                     const QelMathInterval& yInterval, QelMathSetOfPointsND& result,
                                     const QelMathAttrList* attributes = nullptr,
                                     const QelSoftwareConfiguration* configuration = nullptr);
/// The same for the global minimum.
QelMathDiagnostic MinimizeFunctionXY(const QelMathFunctionXY& f, const QelMathInterval& xInterval,
                                     const QelMathInterval& yInterval, QelMathSetOfPointsND& result,
                                     const QelMathAttrList* attributes = nullptr,
                                     const QelSoftwareConfiguration* configuration = nullptr);

/// Moves (x, y) down to a local minimum on the rectangle by damped Newton steps. On failure it is
/// the lowest point seen.
QelMathDiagnostic MinimizeNewtonFunctionXY(const QelMathFunctionXY& f, double& x, double& y,
                                           const QelMathInterval& xInterval,
                                           const QelMathInterval& yInterval,
                                           const QelTolerance& tolerance = QelGetDefaultTolerance(),
                                           const QelMathAttrScaleOption* scaleOption = nullptr,
                                           const QelSoftwareConfiguration* configuration = nullptr);

}  // namespace galvorn
