/*
 * Compares the pole coordinates of a NURBS curve or surface with a size bound, either answering
 * yes or no or raising an error that names the first coordinate past it. Both forms treat the
 * poles as one flat run of doubles, three a pole, and differ in the loop they hand it to.
 */
#include "galvorn/platform/geometry/pole_extent.h"

#include <cmath>
#include <cstddef>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"

namespace galvorn {

namespace {

/// Whether each of the `count` coordinates is at most `bound` in size; a NaN is not.
bool AreWithin(const double* coordinates, std::size_t count, double bound) {
  for (std::size_t k = 0; k < count; ++k) {
    // Comparisons with a NaN are false, so the negated form rejects it, where a plain > would let
    // it pass.
    if (!(std::abs(coordinates[k]) <= bound)) return false;
  }
  // With a count of 0 the loop does not run and the answer is true.
  return true;
}

/// Raises for the first of the coordinates, three a pole, that is not at most `bound` in size.
void RequireWithin(const double* coordinates, std::size_t count, double bound, const char* what,
                   QelInputErrorClass errorClass) {
  for (std::size_t k = 0; k < count; ++k) {
    if (std::abs(coordinates[k]) <= bound) continue;
    // A NaN also gets here. The flat index becomes a pole and a coordinate, both counted from 1: k
    // = 7 of 12 is coordinate 2 of pole 3 of 4.
    QelRaiseInvalidValue(
        errorClass, what,
        QelDescribeValue("coordinate %zu of pole %zu of %zu is %s, past %g", k % 3 + 1, k / 3 + 1,
                         count / 3, QelNumberText(coordinates[k]).c_str(), bound));
  }
}

}  // namespace

bool ArePolesWithin(const QelNurbsSurface& surface, double bound) {
  const QelMathGridOfPoints& poles = surface.GetControlPoints();
  // The factors are widened before they are multiplied, so the count is not formed in int. A grid
  // of 4 by 5 poles has 60 coordinates.
  return AreWithin(
      poles.GetCoords(),
      3 * std::size_t(poles.GetNumberOfRows()) * std::size_t(poles.GetNumberOfColumns()), bound);
}

bool ArePolesWithin(const QelNurbsCurve& curve, double bound) {
  const QelMathSetOfPoints& poles = curve.GetControlPoints();
  return AreWithin(poles.GetCoords(), 3 * std::size_t(poles.GetNumberOfElements()), bound);
}

void QelRequirePolesWithin(const QelNurbsSurface& surface, double bound, const char* what,
                           QelInputErrorClass errorClass) {
  const QelMathGridOfPoints& poles = surface.GetControlPoints();
  RequireWithin(poles.GetCoords(),
                3 * std::size_t(poles.GetNumberOfRows()) * std::size_t(poles.GetNumberOfColumns()),
                bound, what, errorClass);
}

void QelRequirePolesWithin(const QelNurbsCurve& curve, double bound, const char* what,
                           QelInputErrorClass errorClass) {
  const QelMathSetOfPoints& poles = curve.GetControlPoints();
  RequireWithin(poles.GetCoords(), 3 * std::size_t(poles.GetNumberOfElements()), bound, what,
                errorClass);
}

}  // namespace galvorn
