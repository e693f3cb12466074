/*
 * Builds the frame of a plane and intersects planes with planes and lines. Two given directions go
 * through SetDirections, which makes the second orthogonal to the first and still leaves a usable
 * frame when they are parallel. The constructor turns that failure into an error, while direct
 * callers get a diagnostic. The intersections rest on the normal of the frame.
 */
#include "galvorn/platform/math/plane.h"

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/line.h"

namespace galvorn {

QelMathPlane::QelMathPlane(const QelMathPoint& origin, const QelMathVector& first,
                           const QelMathVector& second)
    : _Origin(origin) {
  QelMathRequire(SetDirections(first, second) == QelMathOK, "directions of the plane", [&] {
    return QelDescribeValue(
        "(%s, %s, %s) and (%s, %s, %s) are not two finite directions apart",
        QelNumberText(first.GetX()).c_str(), QelNumberText(first.GetY()).c_str(),
        QelNumberText(first.GetZ()).c_str(), QelNumberText(second.GetX()).c_str(),
        QelNumberText(second.GetY()).c_str(), QelNumberText(second.GetZ()).c_str());
  });
}

// The second direction is normal x first, since first x (normal x first) gives the normal back. It
// reads _First, which must therefore be declared before _Second.
QelMathPlane::QelMathPlane(const QelMathPoint& origin, const QelMathVector& normal)
    : _Origin(origin),
      _First(QelMathDirection::FromRaw(normal.AnyOrthogonal())),
      _Second(normal.Normalized().Cross(_First)) {}

QelMathDiagnostic QelMathPlane::SetDirections(const QelMathVector& first,
                                              const QelMathVector& second) {
  if (first.IsParallel(second)) {
    // A null first direction leaves the second one usable, and the frame is built around that.
    if (first.SquareNorm() == 0 && second.SquareNorm() > 0) {
      _Second = second;
      _First = _Second.AnyOrthogonal();
    } else {
      _First = first;
      _Second = _First.AnyOrthogonal();
    }
    return QelMathKO;
  }

  // The second pass removes what rounding left of the first when the directions are close.
  const QelMathDirection unitFirst = first;
  _Second = second.OrthogonalPart(unitFirst).OrthogonalPart(unitFirst);
  _First = unitFirst;
  return QelMathOK;
}

int QelMathPlane::Intersect(const QelMathPlane& other, QelMathLine& line,
                            const QelTolerance& tolerance) const {
  const QelMathVector normal = GetNormal();
  const QelMathVector otherNormal = other.GetNormal();
  // Parallel planes leave the line untouched.
  if (normal.IsParallel(otherNormal)) {
    return DistanceTo(other._Origin) <= tolerance.GetResolution() ? kSamePlane : kParallel;
  }

  // The solution of n1 . x = h1, n2 . x = h2, d . x = 0.
  const QelMathVector direction = normal.Cross(otherNormal);
  const double height = normal.Dot(QelMathVector(_Origin));
  const double otherHeight = otherNormal.Dot(QelMathVector(other._Origin));
  // This is the point of the line nearest to the world origin. For the planes x = 2 and y = 3 the
  // direction is (0, 0, 1), and (-3, 2, 0) x (0, 0, 1) gives (2, 3, 0).
  const QelMathVector nearest =
      (otherNormal * height - normal * otherHeight).Cross(direction) / direction.SquareNorm();
  line = QelMathLine(QelMathPoint(nearest), direction);
  return kOneLine;
}

// The slope is the change of signed distance per unit of t: from a distance of 6 with slope -0.5,
// the plane is met at t = 12. On false, t keeps its value.
bool QelMathPlane::Intersect(const QelMathLine& line, double& t, double epsilon) const {
  const double slope = GetNormal().Dot(line.GetDirection());
  if (line.IsDegenerate() || slope == 0 || std::abs(slope) <= epsilon) return false;
  t = -SignedDistanceTo(line.GetOrigin()) / slope;
  return true;
}

bool QelMathPlane::Intersect(const QelMathLine& line, double& u, double& v, double epsilon) const {
  double t = 0;
  if (!Intersect(line, t, epsilon)) return false;
  Project(line.EvalPoint(t), u, v);
  return true;
}

}  // namespace galvorn
