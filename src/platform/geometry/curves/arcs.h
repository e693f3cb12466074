#pragma once

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/spline/knot_vector.h"

// Arcs by rank. On periodic knots ranks keep counting past the period, on both sides.

namespace galvorn::curves {

int RankOfPeriodicArc(const QelKnotVector& knots, double t);

/// The rank of the arc that holds t, which is the one on the right of a knot.
inline int RankOfArc(const QelKnotVector& knots, double t) {
  return knots.IsPeriodic() ? RankOfPeriodicArc(knots, t) : knots.FindSpan(t) + 1;
}

/// The knot at which the arc of that rank starts. Open knots answer their nearest knot for a rank
/// out of range.
double StartOfArc(const QelKnotVector& knots, int rank);

/// Whether the arc exists and holds t, ends included.
bool IsOnArc(const QelKnotVector& knots, int rank, double t);

/// A parameter brought within the range of periodic knots, and its arc there.
struct LocatedParam {
  int arc;  ///< from 1
  double t;
};

LocatedParam LocateOnPeriodicKnots(const QelKnotVector& knots, const QelCrvParam& param);

/// Obeys the parameter's arc when that holds its value.
inline LocatedParam Locate(const QelKnotVector& knots, const QelCrvParam& param) {
  const double t = param.GetParam();
  const int arc = param.GetArc();
  const double* values = knots.GetKnots();
  if (arc >= 1 && arc <= knots.GetNumberOfArcs() && values[arc - 1] <= t && t <= values[arc]) {
    return {arc, t};
  }
  if (knots.IsPeriodic()) return LocateOnPeriodicKnots(knots, param);
  return {knots.FindSpan(t) + 1, t};
}

}  // namespace galvorn::curves
