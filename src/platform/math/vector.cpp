#include "galvorn/platform/math/vector.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/point.h"
#include "platform/math/thresholds.h"

namespace galvorn {
namespace {

using math_thresholds::kParallelSine;
using math_thresholds::kRounding;

/// An oriented angle this little below 0 is rounding noise, not almost a full turn.
constexpr double kAngleNoise = 1e-12;

template <class Triple>
constexpr bool kIsFlat =
    sizeof(Triple) == 3 * sizeof(double) && std::is_trivially_copyable_v<Triple>;
static_assert(kIsFlat<QelMathPoint> && kIsFlat<QelMathVector> && kIsFlat<QelMathDirection>);

/// Whether a part of a vector is nothing but the rounding error of its subtraction.
bool IsNoise(const QelMathVector& part, const QelMathVector& whole) {
  return part.Norm() <= kRounding * whole.Norm();
}

}  // namespace

double QelMathVector::ScaledNorm() const {
  const double square = SquareNorm();
  if (std::isnan(square)) return square;
  const double largest = std::max({std::abs(GetX()), std::abs(GetY()), std::abs(GetZ())});
  if (largest == 0 || std::isinf(largest)) return largest;
  // A power of two brings the largest component near 1 without rounding the others.
  const int exponent = std::ilogb(largest);
  const auto Scaled = [exponent](double component) { return std::ldexp(component, -exponent); };
  return std::ldexp(std::sqrt(Scaled(GetX()) * Scaled(GetX()) + Scaled(GetY()) * Scaled(GetY()) +
                              Scaled(GetZ()) * Scaled(GetZ())),
                    exponent);
}

double QelMathVector::GetAngleTo(const QelMathVector& v) const {
  const double sine = Cross(v).Norm();
  const double cosine = Dot(v);
  // The product with a null vector may be -0, for which atan2 answers pi.
  return sine == 0 && cosine == 0 ? 0 : std::atan2(sine, cosine);
}

double QelMathVector::GetAngleTo(const QelMathVector& v, const QelMathVector& reference) const {
  QelMathVector axis = reference;
  if (axis.NormalizeOrZero() == 0) return GetAngleTo(v);

  const QelMathVector from = OrthogonalPart(axis);
  const QelMathVector to = v.OrthogonalPart(axis);
  if (IsNoise(from, *this) || IsNoise(to, v)) return 0;

  const double angle = std::atan2(from.Cross(to).Dot(axis), from.Dot(to));
  if (angle > 0) return angle;
  return angle > -kAngleNoise ? 0 : angle + Qel2PI;
}

bool QelMathVector::IsParallel(const QelMathVector& v) const {
  return Cross(v).Norm() <= kParallelSine * Norm() * v.Norm();
}

bool QelMathVector::IsOrthogonal(const QelMathVector& v) const {
  return std::abs(Dot(v)) <= kParallelSine * Norm() * v.Norm();
}

void QelMathVector::OrthoComponents(const QelMathVector& direction, QelMathVector& parallel,
                                    QelMathVector& orthogonal) const {
  const double squareNorm = direction.SquareNorm();
  const QelMathVector along =
      squareNorm > 0 ? direction * (Dot(direction) / squareNorm) : QelMathVector();
  const QelMathVector across = *this - along;
  parallel = along;
  orthogonal = across;
}

QelMathVector QelMathVector::OrthogonalPart(const QelMathVector& direction) const {
  QelMathVector parallel, orthogonal;
  OrthoComponents(direction, parallel, orthogonal);
  return orthogonal;
}

QelMathVector QelMathVector::AnyOrthogonal() const {
  const QelMathVector unit = Normalized();
  const double x = std::abs(unit.GetX());
  const double y = std::abs(unit.GetY());
  const double z = std::abs(unit.GetZ());
  const QelMathVector& leastAligned = x <= y && x <= z ? QelMathI : y <= z ? QelMathJ : QelMathK;
  return leastAligned.OrthogonalPart(unit).Normalized();
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelMathVector& vector) {
  return output << '(' << vector.GetX() << ", " << vector.GetY() << ", " << vector.GetZ() << ')';
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelMathPoint& point) {
  return output << QelMathVector(point);
}

}  // namespace galvorn
