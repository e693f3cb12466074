#pragma once

#include "galvorn/platform/base/tolerance.h"

namespace galvorn {

class QelGeoFactory;
class QelKnotVector;
class QelMathAttrScaleOption;
class QelMathPoint;
class QelMathSetOfPointsND;
class QelMathSetOfPointsNDTwoTangents;
class QelSoftwareConfiguration;

/// The poles of a C2 spline through one point at each knot, for several curves at once: each three
/// coordinates of the set are one curve. The array is pole-major and the caller's (`delete[]`).
/// Inconsistent inputs are reported and give null.
///
/// The knot vector has degree 5 with inner multiplicity 3, or degree 7 with 4 or more.
/// Mode 0 estimates the derivatives from the neighbours of each point; mode 1 takes those of least
/// energy. An end condition is 0 for a free end, 1 to impose the set's end tangent, and 2 to impose
/// a second derivative too; `secondDerivatives` holds one point for each such end.
QelMathPoint* ComputeQuinticDerivativesOnPoints(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelTolerance* tolerance, const QelMathAttrScaleOption* scaleOption, int mode,
    const QelKnotVector* knotVector, bool closed, int startCondition, int endCondition,
    const QelMathSetOfPointsNDTwoTangents* points, const QelMathSetOfPointsND* secondDerivatives);

/// The eight rising coefficients of the polynomial on [0, length] with these values and first three
/// derivatives at its start and its end.
void ComputeSepticHermiteCoefficients(double f0, double df0, double d2f0, double d3f0, double f1,
                                      double df1, double d2f1, double d3f1, double length,
                                      double* coefficients);

}  // namespace galvorn
