#pragma once

// The dense maps and the banded fit that the fits of points and derivatives share.

namespace galvorn {

class QelKnotVector;
class QelMathMxNBandMatrix;
class QelMathMxNMatrix;
class QelMathPoint;
class QelMathVector;
class QelTolerance;

/// The scale that makes derivatives weigh like positions: the weight times the mean arc length of
/// the knots. A null knot vector is reported and gives 0.
double DerivativeScale(const QelKnotVector* knots, double weight);

/// Writes the m x 2n map from n points and n derivatives times h to the poles of the least-squares
/// curve that meets the end points and the end derivatives. An h of 0 leaves the end steps as they
/// are, and the inner derivatives then count for nothing.
void ComputeConversionMatrix(int n, const double* params, const QelKnotVector* knots, double h,
                             QelMathMxNMatrix* matrix, const QelTolerance& tolerance);

/// The n x n matrix that turns values at the parameters into derivatives there: the derivative of
/// their least-squares spline on the knots, whose degree rises when the data outnumber its poles.
void BuildDifferentiationMatrix(int n, const double* params, const QelKnotVector* knots,
                                QelMathMxNMatrix* matrix);

/// The same times h, so that it gives h times the derivatives.
void ComputeDifferentiationMatrix(int n, const double* params, const QelKnotVector* knots, double h,
                                  QelMathMxNMatrix* matrix);

/// Cross derivatives of a grid of nU x nV data, at i * nV + j: dv(sU du) + du(sV dv) - du dv(Q),
/// where du is the U differentiation matrix on the left and dv the TRANSPOSED V one on the right.
void EstimateCrossDerivatives(int nU, int nV, const QelMathPoint* points, const QelMathVector* du,
                              const QelMathVector* dv, double scaleU, double scaleV,
                              const QelMathMxNMatrix& differentiationU,
                              const QelMathMxNMatrix& transposedDifferentiationV,
                              QelMathVector* cross);

/// Builds the fit of n values, then n first derivatives, and its normal matrix, as
/// `InitBandedCurveMat` does, on storage that is already large enough: 2n weights and one flag per
/// pole of the knots, all of which it writes.
void BuildValueAndDerivativeFit(int n, const double* params, double scale,
                                const QelKnotVector& knots, QelMathMxNBandMatrix& fit,
                                QelMathMxNBandMatrix& normal, double* weights, int* flags,
                                double tolerance, double ratio);

}  // namespace galvorn
