#pragma once

#include <cstddef>
#include <vector>

#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

/// A polynomial spline with values of any dimension, on which the algorithms on control points
/// work. A NURBS curve is a spline of (wP, w); a surface is one whose values are whole rows.
struct QelSpline {
  QelKnotVector knots;
  int width = 0;              ///< doubles per pole
  std::vector<double> poles;  ///< pole after pole

  /// The number of poles.
  int PoleCount() const { return width > 0 ? static_cast<int>(poles.size()) / width : 0; }
  /// The pole at an index from 0.
  double* Pole(int index) { return poles.data() + static_cast<std::ptrdiff_t>(index) * width; }
  const double* Pole(int index) const {
    return poles.data() + static_cast<std::ptrdiff_t>(index) * width;
  }
};

/// The value and the derivatives up to `order` on an arc (from 1): order + 1 rows of `width`.
void QelEvalSpline(const QelSpline& spline, int arc, double local, int order, double* out);

/// The same from the basis of the arc as `EvalBasis` gives it, `order` + 1 rows of degree + 1
/// values, and the index from 0 of the arc's first pole: what `QelEvalSpline` answers from them,
/// so that a basis evaluated once serves several splines on the same knots.
void QelCombineSplinePoles(const QelSpline& spline, int firstPole, const double* basis, int order,
                           double* out);

/// The same function on a finer clamped vector of the same degree, in one pass of the Oslo
/// algorithm. Inside its range `target` must hold every knot of the spline at least as often.
/// A shorter range cuts the spline, and a longer one continues its end arcs.
QelSpline QelRefineSpline(const QelSpline& spline, const QelKnotVector& target);

/// The same function one degree higher, clamped (Cohen, Lyche and Schumaker).
QelSpline QelRaiseSplineDegree(const QelSpline& spline);

/// The same function with all inner multiplicities at least the degree, clamped: the poles of an
/// arc are then its Bezier poles.
QelSpline QelBezierSpline(const QelSpline& spline);

/// The clamped vector of `knots` over [start, end], two values within its range.
QelKnotVector QelRestrictKnots(const QelKnotVector& knots, double start, double end);

}  // namespace galvorn
