#pragma once

#include <span>

#include "galvorn/platform/spline/spline.h"

/// Control points from other descriptions of a spline. Results are the caller's, to be freed with
/// `delete` or `delete[]`. Bad data raises `QelMathInputError` 0x20008.

namespace galvorn {

class QelGeoFactory;
class QelKnotVector;
class QelMathNurbsMultiForm;
class QelMathPoint;
class QelMathSetOfPointsND;
class QelNurbsSurface;
class QelTolerance;

/// The poles of a piecewise polynomial: pole j of form f, from 0, is at j * forms + f.
///
/// `coordinateCount` is 2, or 3 per form. The coefficients run by arc, then by coordinate, then by
/// the degree + 1 ascending powers of the arc's local parameter. Each pole is the blossom of the
/// longest arc in its support; continuity is not checked. The flag has no effect.
QelMathPoint* FromPolynomialBasisToNurbsBasis(const QelKnotVector& knots, int coordinateCount,
                                              const double* coefficients, int flag = 0);

/// How a cubic interpolation weighs its end conditions in the factorisation. A not-a-knot row
/// holds third derivatives, whose factors grow as the inverse cube of the spans about the knot, and
/// an imposed slope's as the inverse span: on uneven knots they swamp the rows of the values, whose
/// factors sum to 1, and the rotations that fold them in round the values by as much. Scaled by a
/// power of two to a largest factor in [1, 2), the rows keep the same solution in exact arithmetic.
enum class QelSplineEndRows {
  kAsGiven,
  kUnitScaled,
};

/// Where a cubic interpolation takes the origin of its values. Its factorisation rounds the values
/// by some epsilon of their size, and the slopes it gives are their differences over the spans:
/// points 1e12 out, on spans some 1e4 apart, were missed by 1.4 times the resolution. About the
/// middle of their box the values are no larger than their spread; in exact arithmetic the
/// spline is the same.
enum class QelSplineOrigin {
  kAsGiven,
  kAtTheirMiddle,
};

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
                                   const QelTolerance* tolerance = nullptr,
                                   QelSplineEndRows endRows = QelSplineEndRows::kAsGiven,
                                   QelSplineOrigin origin = QelSplineOrigin::kAsGiven);

/// Brings the forms down to `degree` on the same distinct knots (`QelKnotVector::SetDegree` of the
/// present vector), through their points at every knot: the end poles take the end points, each
/// inner knot is held to rounding, and what the poles leave free is a continuous least-squares
/// fit. A degree not below the present one raises the forms exactly, as `SetDegree`.
void QelLowerDegreeThroughKnots(QelMathNurbsMultiForm& form, int degree);

/// The parameters across the forms on which `InterpolToNurbsSurface` interpolates when it is given
/// no knots: 0 at the first form, then the chord lengths between consecutive forms summed over
/// all their poles (the sum of the poles' distances), one a form. Two consecutive forms whose
/// chord is not above the zero length of the multiform's tolerance raise `QelMathInputError`
/// 0x20008 "InterpolToNurbsSurface", whose text names the two forms, their chord and the zero
/// length it is not above.
std::vector<double> QelChordParametersAcross(const QelMathNurbsMultiForm& multiform);

/// Factors, one per form (from 0), by which each form's weights may be multiplied so that the
/// surface of `InterpolToNurbsSurface` without tangents, on the same `knots` across, has only
/// positive weights. Scaling a form's weights leaves the form where it is, so the surface still
/// passes through every form; only its course between them changes. The search starts from each
/// form's weights over their geometric mean and plays the forms' factors against the surface's
/// least weight by multiplicative weights (at most 4096 rounds, fewer on large multiforms). Empty
/// when the multiform is not rational, the interpolation across refuses the forms for another
/// cause, no factors found keep every weight above zero, or the multiform is so large that the
/// search would hold more than 2^23 shares (one for each form in each of the surface's weights:
/// 100 forms of 800 poles).
std::vector<double> QelInterpolationWeightFactors(const QelMathNurbsMultiForm& multiform,
                                                  const QelKnotVector* knots);

/// The surface of `InterpolToNurbsSurface` through the forms with each form's weights multiplied
/// by its factor of `QelInterpolationWeightFactors`, for rational forms whose weights,
/// interpolated across as they are, fall to zero or below. The tangents keep their meaning: only
/// their directions count, and the weights across are those of the free ends, which the factors
/// keep positive. Null when no factors are found, or the interpolation or the factory refuses the
/// scaled forms.
QelNurbsSurface* QelInterpolToNurbsSurfaceWithWeightFactors(const QelMathNurbsMultiForm& multiform,
                                                            const QelGeoFactory* factory,
                                                            const QelKnotVector* knots,
                                                            const QelMathSetOfPointsND* tangents);

/// The count + 2 poles of the spline that `HermitInterpolation` found.
QelMathPoint* GetHermitInterpolationResult(const double* positions, const double* derivatives,
                                           int count, const QelKnotVector& knots, int dimension);

/// The Hermite spline through values and derivatives at rising parameters, in closed form. With
/// second derivatives it is the C2 quintic whose inner knots are triple, else the C1 cubic whose
/// inner knots are double; the parameters are the knots, and no system is solved.
///
/// Row i of each array holds `width` doubles of any meaning (a point, a homogeneous point, a whole
/// row of poles) and belongs to parameters[i]. Two consecutive equal parameters are a kink: one
/// knot of multiplicity = degree, the first row giving the derivatives from the left and the second
/// those from the right; the point there is the mean of their values. Fewer than two distinct
/// parameters, a decrease, three equal parameters in a row or a value that is not finite raise.
QelSpline QelHermiteSpline(std::span<const double> parameters, int width, const double* values,
                           const double* first, const double* second,
                           const QelTolerance* tolerance = nullptr);

/// The C2 cubic through rows of `width` doubles at rising parameters, which become its simple
/// knots. A null end slope leaves that end free: not-a-knot, or with too few rows the lowest degree
/// that fits. All coordinates share one banded factorisation. Bad data raise as above.
QelSpline QelCubicSplineInterpolation(std::span<const double> parameters, int width,
                                      const double* values, const double* startSlope = nullptr,
                                      const double* endSlope = nullptr,
                                      const QelTolerance* tolerance = nullptr);

/// The spline on `knots` whose value at the Greville abscissa of pole i is row i of `values`, one
/// row of `width` doubles per pole. One banded factorisation serves all coordinates.
QelSpline QelGrevilleInterpolation(const QelKnotVector& knots, int width, const double* values);

}  // namespace galvorn
