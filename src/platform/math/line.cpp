/*
 * Computes distances and intersections of lines in space and in the plane. The closest parameters
 * of two lines in space come from one method, on which the variant that gives points and the
 * bounded intersection are built. Parallel and degenerate lines, the latter being mere points, are
 * set apart first because the general formulas divide by the sine of the angle.
 */
#include "galvorn/platform/math/line.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/line_2d.h"
#include "platform/math/thresholds.h"

namespace galvorn {

// The norm of the cross product is the distance only because the direction has unit length.
double QelMathLine::SquareDistanceTo(const QelMathPoint& point) const {
  const QelMathVector offset = point - _Origin;
  return (_Degenerate ? offset : offset.Cross(_Direction)).SquareNorm();
}

double QelMathLine::DistanceTo(const QelMathLine& other, double& t, double& tOther,
                               int& diagnostic) const {
  if (_Degenerate || other._Degenerate || _Direction.IsParallel(other._Direction)) {
    diagnostic = kParallel;
    // Parallel lines have no single closest pair, so the origin of the other line and its
    // projection on this one are taken.
    t = GetParameter(other._Origin);
    tOther = 0;
    return _Degenerate ? other.DistanceTo(_Origin) : DistanceTo(other._Origin);
  }

  // Cross products keep their accuracy at small angles, where 1 - cos^2 does not.
  const QelMathVector offset = other._Origin - _Origin;
  const QelMathVector normal = _Direction.Cross(other._Direction);
  const double squareSine = normal.SquareNorm();
  diagnostic = kOneClosestPair;
  // For the x axis and a line through (2, 3, 5) along y, the normal is (0, 0, 1), t is 2, tOther
  // is -3 and the distance is 5.
  t = offset.Cross(other._Direction).Dot(normal) / squareSine;
  tOther = offset.Cross(_Direction).Dot(normal) / squareSine;
  return std::abs(offset.Dot(normal)) / std::sqrt(squareSine);
}

double QelMathLine::DistanceTo(const QelMathLine& other, QelMathPoint& point,
                               QelMathPoint& otherPoint, int& diagnostic) const {
  double t = 0, tOther = 0;
  const double distance = DistanceTo(other, t, tOther, diagnostic);
  point = EvalPoint(t);
  // When this line is a point, the parameter 0 set for the other line need not be its closest one,
  // so the point is projected instead.
  otherPoint = _Degenerate ? other.Project(_Origin) : other.EvalPoint(tOther);
  return distance;
}

// Parallel lines give false even when they coincide. Both parameters are written whatever the
// result.
bool QelMathLine::Intersect(const QelMathLine& other, double bound, double tolerance, double& t,
                            double& tOther) const {
  int diagnostic = 0;
  const double distance = DistanceTo(other, t, tOther, diagnostic);
  return diagnostic == kOneClosestPair && distance <= tolerance && std::abs(t) <= bound &&
         std::abs(tOther) <= bound;
}

void QelMathLine::Dump(QelVyrOutput& output) const {
  output << "QelMathLine origin " << _Origin << " direction " << _Direction << '\n';
}

double QelMathLine2D::DistanceTo(const QelMathPoint2D& point) const {
  const QelMathVector2D offset = point - _Origin;
  return _Degenerate ? offset.Norm() : std::abs(_Direction.Cross(offset));
}

int QelMathLine2D::Intersect(const QelMathLine2D& other, double& t, double& tOther,
                             double tolerance) const {
  const QelMathVector2D offset = other._Origin - _Origin;
  t = GetParameter(other._Origin);
  tOther = 0;
  if (_Degenerate || other._Degenerate) return kParallel;
  if (_Direction.IsParallel(other._Direction)) {
    // The error in the offset grows with the coordinates: origins 1e6 away from zero on both lines
    // add 2e-9 to the tolerance.
    const double rounding = math_thresholds::kRounding * (QelMathVector2D(_Origin).Norm() +
                                                          QelMathVector2D(other._Origin).Norm());
    return DistanceTo(other._Origin) <= tolerance + rounding ? kSameLine : kParallel;
  }

  const double sine = _Direction.Cross(other._Direction);
  t = offset.Cross(other._Direction) / sine;
  tOther = offset.Cross(_Direction) / sine;
  return kOnePoint;
}

}  // namespace galvorn
