#pragma once

namespace galvorn {

class QelKnotVector;
class QelMathMxNFullMatrix;
class QelMathNxNBandSymMatrix;
class QelMathNxNFullSymMatrix;
class QelTolerance;

/// The basis functions and their derivatives at many parameters, which may be unsorted or outside
/// the range. The matrices come sized: one row per parameter, one column per control point. Null
/// ones are skipped. Entries outside the support of a function are exactly 0.
void BasisValuesForAllArcs(const QelKnotVector& knots, const double* parameters,
                           QelMathMxNFullMatrix* values, QelMathMxNFullMatrix* first = nullptr,
                           QelMathMxNFullMatrix* second = nullptr,
                           QelMathMxNFullMatrix* third = nullptr,
                           const QelTolerance* tolerance = nullptr);

/// The exact Gram matrices of the basis: entry (i, j) of Mk is the integral over the knot range of
/// the product of the derivatives of order k of functions i and j. Null matrices are skipped; the
/// others are overwritten, and resized when they do not fit.
void L2NormForCrv(const QelKnotVector& knots, QelMathNxNFullSymMatrix* m0,
                  QelMathNxNFullSymMatrix* m1, QelMathNxNFullSymMatrix* m2,
                  QelMathNxNFullSymMatrix* m3);

/// The same into band matrices.
void L2NormForCrv(const QelKnotVector& knots, QelMathNxNBandSymMatrix* m0,
                  QelMathNxNBandSymMatrix* m1, QelMathNxNBandSymMatrix* m2,
                  QelMathNxNBandSymMatrix* m3);

/// The quadratic forms of the integrals of S^2, Su^2 + Sv^2 and Suu^2 + 2 Suv^2 + Svv^2 over a
/// patch. Pole (iU, iV), from 0, has the index iU + nU * iV: NOT the order in which a bipar stores
/// it. Matrices are treated as in `L2NormForCrv`. There is no third-order form: `m3` must be null.
void L2NormForSur(const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                  QelMathNxNFullSymMatrix* m0, QelMathNxNFullSymMatrix* m1,
                  QelMathNxNFullSymMatrix* m2, QelMathNxNFullSymMatrix* m3 = nullptr);

}  // namespace galvorn
