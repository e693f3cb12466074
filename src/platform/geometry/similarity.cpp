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
  geometry_checks::Require(matrix.Determinant() > 0, kWhat);
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const double product = matrix.GetColumn(i).Dot(matrix.GetColumn(j)) / (ratio * ratio);
      geometry_checks::Require(std::abs(product - (i == j ? 1 : 0)) <= kSlack, kWhat);
    }
  }
  return std::abs(ratio - 1) <= kSlack ? 1 : ratio;
}

}  // namespace galvorn
