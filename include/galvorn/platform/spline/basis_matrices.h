#pragma once

namespace galvorn {

class QelKnotVector;
class QelMathMxNFullMatrix;
class QelMathMxNMatrix;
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

/// The tensor basis of a patch at `count` pairs (u[k], v[k]), which may be unsorted or outside the
/// ranges. The matrix becomes count x (nU nV), resized when it does not fit. Entry (k, iU + nU iV),
/// poles from 0, is N_iU(u[k]) N_iV(v[k]): the layout of matrices over a bipar, NOT the order in
/// which a bipar stores its poles.
void BasisValuesForAllArcs(const QelKnotVector& knotsU, const QelKnotVector& knotsV, int count,
                           const double* u, const double* v, QelMathMxNFullMatrix* matrix,
                           const QelTolerance* tolerance = nullptr);

/// The exact Gram matrices of the basis: entry (i, j) of Mk is the integral over the knot range of
/// the product of the derivatives of order k of functions i and j. Null matrices are skipped; the
/// others are overwritten, and resized when they do not fit.
void L2NormForCrv(const QelKnotVector& knots, QelMathNxNFullSymMatrix* m0,
                  QelMathNxNFullSymMatrix* m1, QelMathNxNFullSymMatrix* m2,
                  QelMathNxNFullSymMatrix* m3);

/// The same into band matrices, each as wide as `L2NormBandWidth` says.
void L2NormForCrv(const QelKnotVector& knots, QelMathNxNBandSymMatrix* m0,
                  QelMathNxNBandSymMatrix* m1, QelMathNxNBandSymMatrix* m2,
                  QelMathNxNBandSymMatrix* m3);

/// The width, diagonal included, of the band in which two basis functions can overlap: degree + 1,
/// or every pole for a periodic vector.
int L2NormBandWidth(const QelKnotVector& knots);

/// The quadratic forms of the integrals of S^2, Su^2 + Sv^2 and Suu^2 + 2 Suv^2 + Svv^2 over a
/// patch. Pole (iU, iV), from 0, has the index iU + nU * iV: NOT the order in which a bipar stores
/// it. Matrices are treated as in `L2NormForCrv`. There is no third-order form: `m3` must be null.
void L2NormForSur(const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                  QelMathNxNFullSymMatrix* m0, QelMathNxNFullSymMatrix* m1,
                  QelMathNxNFullSymMatrix* m2, QelMathNxNFullSymMatrix* m3 = nullptr);

/// A new n x (n - order count) matrix R with poles = R unknowns, whose every image is C^order at
/// the listed knots (distinct ranks from 0, rising). Each listed knot must be inner, of
/// multiplicity = degree, with degree > order; else `QelMathInputError` 0x20008.
///
/// At a listed knot the pole c on the curve stays an unknown, and the `order` poles after it are
/// eliminated, from left to right, by equating the one-sided derivatives there. Every kept pole has
/// an identity row, and the unknowns are the kept poles in order.
QelMathMxNFullMatrix* ReductionMatrixForCrv(const QelKnotVector& knots, int order, int count,
                                            const int* knotRanks);

/// The new Kronecker product `transfer` (x) `curve`: entry (i rows(curve) + c, j columns(curve) +
/// r) is transfer(i, j) curve(c, r), so unknown j columns(curve) + r is unknown r of free row j.
/// The tolerance changes nothing. Rt N R with such a matrix is symmetric only to rounding: a caller
/// that needs it exactly computes one triangle and mirrors it.
QelMathMxNFullMatrix* ReductionMatrixForSur(const QelMathMxNMatrix& curve,
                                            const QelMathMxNMatrix& transfer,
                                            const QelTolerance* tolerance = nullptr);

}  // namespace galvorn
