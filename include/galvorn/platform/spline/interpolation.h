#pragma once

/// Control points from other descriptions of a spline. Results are the caller's, to be freed with
/// `delete` or `delete[]`. Bad data raises `QelMathInputError` 0x20008.

namespace galvorn {

class QelKnotVector;
class QelMathPoint;
class QelMathSetOfPointsND;
class QelTolerance;

/// The poles of a piecewise polynomial: pole j of form f, from 0, is at j * forms + f.
///
/// `coordinateCount` is 2, or 3 per form. The coefficients run by arc, then by coordinate, then by
/// the degree + 1 ascending powers of the arc's local parameter. Each pole is the blossom of the
/// longest arc in its support; continuity is not checked. The flag has no effect.
QelMathPoint* FromPolynomialBasisToNurbsBasis(const QelKnotVector& knots, int coordinateCount,
                                              const double* coefficients, int flag = 0);

/// The C2 cubic spline through the first `count` points, read at the coordinates i0, i1 and (in
/// dimension 3) i2. Answers its knot vector, which is new and has simple inner knots.
///
/// The parameters are the imposed knots, one per point. Without them they are chord lengths from
/// 0, and a point that repeats the one before is dropped, which lowers `count`. A non-null tangent
/// of a two-tangent set is the end derivative; a free end is not-a-knot. `positions` and
/// `derivatives` are written at coordinate * count + point, with the final count.
QelKnotVector* HermitInterpolation(const QelMathSetOfPointsND& points, int dimension, int i0,
                                   int i1, int i2, double* positions, double* derivatives,
                                   int& count, const QelKnotVector* imposedKnots,
                                   const QelTolerance* tolerance = nullptr);

/// The count + 2 poles of the spline that `HermitInterpolation` found.
QelMathPoint* GetHermitInterpolationResult(const double* positions, const double* derivatives,
                                           int count, const QelKnotVector& knots, int dimension);

}  // namespace galvorn
