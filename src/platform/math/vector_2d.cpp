#include "galvorn/platform/math/vector_2d.h"

#include <algorithm>
#include <cmath>
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/point_2d.h"
#include "platform/math/thresholds.h"

namespace galvorn {

using math_thresholds::kParallelSine;

static_assert(sizeof(QelMathPoint2D) == 2 * sizeof(double));

double QelMathVector2D::ScaledNorm() const {
  const double square = SquareNorm();
  if (std::isnan(square)) return square;
  const double largest = std::max({std::abs(GetX()), std::abs(GetY())});
  if (largest == 0 || std::isinf(largest)) return largest;
  // A power of two brings the largest component near 1 without rounding the others.
  const int exponent = std::ilogb(largest);
  const auto Scaled = [exponent](double component) { return std::ldexp(component, -exponent); };
  return std::ldexp(std::sqrt(Scaled(GetX()) * Scaled(GetX()) + Scaled(GetY()) * Scaled(GetY())),
                    exponent);
}

double QelMathVector2D::GetAngleTo(const QelMathVector2D& v) const {
  const double sine = Cross(v);
  const double cosine = Dot(v);
  if (sine == 0 && cosine == 0) return 0;
  const double angle = std::atan2(sine, cosine);
  return angle == -QelPI ? QelPI : angle;
}

bool QelMathVector2D::IsParallel(const QelMathVector2D& v) const {
  return std::abs(Cross(v)) <= kParallelSine * Norm() * v.Norm();
}

bool QelMathVector2D::IsOrthogonal(const QelMathVector2D& v) const {
  return IsParallel(v.Perpendicular());
}

void QelMathVector2D::OrthoComponents(const QelMathVector2D& direction, QelMathVector2D& parallel,
                                      QelMathVector2D& orthogonal) const {
  const double squareNorm = direction.SquareNorm();
  const QelMathVector2D along =
      squareNorm > 0 ? direction * (Dot(direction) / squareNorm) : QelMathVector2D();
  const QelMathVector2D across = *this - along;
  parallel = along;
  orthogonal = across;
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelMathVector2D& vector) {
  return output << '(' << vector.GetX() << ", " << vector.GetY() << ')';
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelMathPoint2D& point) {
  return output << QelMathVector2D(point);
}

}  // namespace galvorn
