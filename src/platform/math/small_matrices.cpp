/*
 * Inverts small matrices held by columns, and leaves the output untouched when the matrix is
 * singular.
 */
#include "galvorn/platform/math/matrix_2x2.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "platform/math/thresholds.h"

namespace galvorn {
namespace {

// Dividing by the norms makes the test independent of scale: diag(1e-10, 1e-10) has ratio 1 and is
// regular. A null column or a NaN fails the strict comparison.
bool IsRegular(double determinant, double productOfColumnNorms) {
  return std::abs(determinant) > math_thresholds::kSingularVolume * productOfColumnNorms;
}

}  // namespace

bool QelMath2x2Matrix::Inverse(QelMath2x2Matrix& inverse) const {
  const auto& [a, b] = _Columns;
  const double det = Determinant();
  if (!IsRegular(det, a.Norm() * b.Norm())) return false;
  inverse = {b.GetY() / det, -b.GetX() / det, -a.GetY() / det, a.GetX() / det};
  return true;
}

bool QelMath3x3Matrix::Inverse(QelMath3x3Matrix& inverse) const {
  const auto& [a, b, c] = _Columns;
  const double det = Determinant();
  if (!IsRegular(det, a.Norm() * b.Norm() * c.Norm())) return false;
  // Row b x c / det gives 1 with column a and 0 with b and c.
  inverse = FromRows(b.Cross(c) / det, c.Cross(a) / det, a.Cross(b) / det);
  return true;
}

}  // namespace galvorn
