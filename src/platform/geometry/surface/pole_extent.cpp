/*
 * Tells whether the coordinates of a surface's control points all lie in [-bound, bound].
 */
#include "galvorn/platform/geometry/pole_extent.h"

#include <cmath>
#include <cstddef>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"

namespace galvorn {

bool ArePolesWithin(const QelNurbsSurface& surface, double bound) {
  const QelMathGridOfPoints& poles = surface.GetControlPoints();
  const double* coordinates = poles.GetCoords();
  const std::size_t count =
      3 * std::size_t(poles.GetNumberOfRows()) * std::size_t(poles.GetNumberOfColumns());
  for (std::size_t k = 0; k < count; ++k) {
    // The negated test makes a NaN coordinate or a NaN bound give false as well.
    if (!(std::abs(coordinates[k]) <= bound)) return false;
  }
  return true;
}

}  // namespace galvorn
