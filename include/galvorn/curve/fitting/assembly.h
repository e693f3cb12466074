#pragma once

// The matrices of least-squares B-spline fits. A band matrix has one row per pole and one column
// per condition. Parameters are clamped to the knot range, and one on an inner knot belongs to the
// arc that ENDS there. Arrays that grow are as in `work_arrays.h`. A missing knot vector raises
// `QelVyrNullError`.

namespace galvorn {

class QelKnotVector;
class QelMathMxNBandMatrix;
class QelMathMxNMatrix;

/// Sizes each matrix that is not null to n columns, and fills it with the basis functions or their
/// derivatives at the parameters.
void BasisValuesAndDerivativesForAllArcs(const QelKnotVector* knots, int n, const double* params,
                                         QelMathMxNBandMatrix* values,
                                         QelMathMxNBandMatrix* firstDerivs,
                                         QelMathMxNBandMatrix* secondDerivs);

/// The same up to the first derivatives. A null matrix is reported and skipped.
void BasisValuesForAllArcs(const QelKnotVector* knots, int n, const double* params,
                           QelMathMxNBandMatrix* values, QelMathMxNBandMatrix* derivatives);

/// Fills n columns of a sized matrix: with values for a flag of 0, else with first derivatives
/// times the scale.
void ScaledBasisValuesForAllArcs(const QelKnotVector* knots, int n, const double* params,
                                 QelMathMxNBandMatrix* target, int firstColumn, int derivativeFlag,
                                 double scale);

/// The same at scale 1. A null matrix is reported and skipped.
void BasisValuesForAllArcs(const QelKnotVector* knots, int n, const double* params,
                           QelMathMxNBandMatrix* target, int firstColumn, int derivativeFlag);

/// Builds the fit of n values, then n first derivatives, that meets the four end conditions
/// exactly, and its normal matrix. A null matrix is created, for the caller to delete.
///
/// Values and end derivatives weigh 1. With a ratio of 0, an inner derivative weighs
/// (scale * half the span of its neighbours)^2 + 1000 tolerance^2 (0.001 without a tolerance), so
/// that it counts like a displacement; otherwise (tolerance / (scale * ratio))^2. The flags receive
/// 0 for the poles that the end conditions fix.
void InitBandedCurveMat(int n, const double* params, double scale, const QelKnotVector* knots,
                        QelMathMxNBandMatrix*& fit, QelMathMxNBandMatrix*& normal,
                        int& flagCapacity, int*& flags, int& weightCapacity, double*& weights,
                        double tolerance, double ratio);

/// The same.
void InitScaledBandedCurveMat(int n, const double* params, double scale, const QelKnotVector* knots,
                              QelMathMxNBandMatrix*& fit, QelMathMxNBandMatrix*& normal,
                              int& flagCapacity, int*& flags, int& weightCapacity, double*& weights,
                              double tolerance, double weightFactor);

/// Writes the dense map, poles x 2n, from n points and n derivatives TIMES THE SCALE to the poles
/// of the least-squares curve that meets the end points and end derivatives.
void InitCurveMat(int n, const double* params, const QelKnotVector* knots, double scale,
                  QelMathMxNMatrix* matrix);

}  // namespace galvorn
