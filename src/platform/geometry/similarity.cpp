/*
 * Measures the scale of a transformation and raises unless its matrix is a rotation times that
 * scale. The first column gives the candidate ratio, and the others are then checked against it.
 */
#include "platform/geometry/similarity.h"

#include <cmath>

#include "galvorn/platform/geometry/checks.h"

namespace galvorn {

double QelSimilarityRatio(const QelMathTransformation& transformation) {
  // Leaves room for the rounding of a long product of rotations.
  constexpr double kSlack = 1e-9;
  constexpr const char* kWhat = "transformation";

  const QelMath3x3Matrix& matrix = transformation.GetMatrix();
  const double ratio = matrix.GetColumn(0).Norm();
  geometry_checks::RequireFinite({ratio, transformation.GetVector().Norm()}, kWhat);
  // A zero first column makes the determinant 0, so this also keeps the division by the squared
  // ratio below from dividing by 0.
  if (!(matrix.Determinant() > 0)) {
    geometry_checks::RaiseBadValueWithDetail(
        kWhat, "its determinant %g is not above 0: it mirrors or flattens", matrix.Determinant());
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      // A scale of 2 gives 4 / 4 = 1 for a column with itself and 0 for two different ones.
      const double product = matrix.GetColumn(i).Dot(matrix.GetColumn(j)) / (ratio * ratio);
      if (!(std::abs(product - (i == j ? 1 : 0)) <= kSlack)) {
        geometry_checks::RaiseBadValueWithDetail(
            kWhat,
            "columns %d and %d have a product %.17g of the squared ratio, not %d within %g: it is "
            "no similarity",
            i + 1, j + 1, product, i == j ? 1 : 0, kSlack);
      }
    }
  }
  // Rounding noise is removed here, so callers may compare with exactly 1.
  return std::abs(ratio - 1) <= kSlack ? 1 : ratio;
}

}  // namespace galvorn
