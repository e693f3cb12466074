#include "galvorn/platform/math/axis.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"

namespace galvorn {
namespace {

/// The plane of two directions, completed when they are parallel. Unlike the constructor it never
/// raises, which matters where a product of tiny vectors underflows to a null one.
QelMathPlane PlaneOf(const QelMathVector& first, const QelMathVector& second) {
  QelMathPlane plane;
  plane.SetDirections(first, second);
  return plane;
}

/// The plane of the first two directions of a right-handed frame, when these two are parallel or
/// null. The vectors that are still independent keep their role.
QelMathPlane CompletedBasePlane(const QelMathVector& first, const QelMathVector& second,
                                const QelMathVector& third) {
  if (!first.IsParallel(third)) return PlaneOf(first, third.Cross(first));
  if (first.SquareNorm() == 0 && !second.IsParallel(third)) {
    return PlaneOf(second.Cross(third), second);
  }
  if (first.SquareNorm() == 0 && second.SquareNorm() == 0 && third.SquareNorm() > 0) {
    return {QelMathO, third};
  }
  return PlaneOf(first, second);
}

}  // namespace

QelMathDiagnostic QelMathAxis::SetDirections(const QelMathVector& first,
                                             const QelMathVector& second,
                                             const QelMathVector& third) {
  QelMathPlane base;
  if (base.SetDirections(first, second) == QelMathOK) return SetDirectionsOnPlane(base, third);
  base = CompletedBasePlane(first, second, third);
  SetRawDirections(base.GetFirstDirection(), base.GetSecondDirection(), base.GetNormal());
  return QelMathKO;
}

QelMathDiagnostic QelMathAxis::SetDirectionsOnPlane(const QelMathPlane& base,
                                                    const QelMathVector& third) {
  const QelMathVector normal = base.GetNormal();
  const bool independent = !third.IsOrthogonal(normal);
  const bool leftHanded = independent && third.Dot(normal) < 0;
  SetRawDirections(base.GetFirstDirection(), base.GetSecondDirection(),
                   leftHanded ? -normal : normal);
  return independent ? QelMathOK : QelMathKO;
}

void QelMathAxis::Rotate(const QelMathLine& line, double angle) {
  const QelMathTransformation rotation(angle, line);
  _Origin = rotation * _Origin;
  SetRawDirections(rotation * _First, rotation * _Second, rotation * _Third);
}

void QelMathAxis::Dump(QelVyrOutput& output) const {
  output << "QelMathAxis origin " << _Origin << " directions " << _First << ' ' << _Second << ' '
         << _Third << '\n';
}

}  // namespace galvorn
