#include "galvorn/platform/geometry/pole_extent.h"

#include <cmath>
#include <cstddef>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"

namespace galvorn {

namespace {

/// Whether each of the `count` coordinates is at most `bound` in size; a NaN is not.
bool AreWithin(const double* coordinates, std::size_t count, double bound) {
  for (std::size_t k = 0; k < count; ++k) {
    if (!(std::abs(coordinates[k]) <= bound)) return false;
  }
  return true;
}

}  // namespace

bool ArePolesWithin(const QelNurbsSurface& surface, double bound) {
  const QelMathGridOfPoints& poles = surface.GetControlPoints();
  return AreWithin(
      poles.GetCoords(),
      3 * std::size_t(poles.GetNumberOfRows()) * std::size_t(poles.GetNumberOfColumns()), bound);
}

bool ArePolesWithin(const QelNurbsCurve& curve, double bound) {
  const QelMathSetOfPoints& poles = curve.GetControlPoints();
  return AreWithin(poles.GetCoords(), 3 * std::size_t(poles.GetNumberOfElements()), bound);
}

}  // namespace galvorn
