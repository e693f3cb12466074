#include "galvorn/platform/math/circle_arc_2d.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {
namespace {

/// The middle point must stand this many resolutions off the chord.
constexpr double kLeastSag = 1e-6;

/// The angle from the x axis, in [0, 2 pi).
double PolarAngle(const QelMathVector2D& vector) {
  const double angle = std::atan2(vector.GetY(), vector.GetX());
  if (angle >= 0) return angle;
  return angle + Qel2PI < Qel2PI ? angle + Qel2PI : 0;
}

/// The centre of the circle through the origin, a and b.
QelMathVector2D Circumcenter(const QelMathVector2D& a, const QelMathVector2D& b) {
  return (b * a.SquareNorm() - a * b.SquareNorm()).Perpendicular() / (2 * b.Cross(a));
}

}  // namespace

QelMathCircleArc2D::QelMathCircleArc2D(const QelMathPoint2D& p1, const QelMathPoint2D& p2,
                                       const QelMathPoint2D& p3) {
  QelMathRequire(Set(QelGetDefaultTolerance(), p1, p2, p3) == QelMathOK, "points of the arc", [&] {
    return QelDescribeValue(
        "(%s, %s), (%s, %s) and (%s, %s) are not three distinct points off one "
        "line",
        QelNumberText(p1.GetX()).c_str(), QelNumberText(p1.GetY()).c_str(),
        QelNumberText(p2.GetX()).c_str(), QelNumberText(p2.GetY()).c_str(),
        QelNumberText(p3.GetX()).c_str(), QelNumberText(p3.GetY()).c_str());
  });
}

QelMathDiagnostic QelMathCircleArc2D::Set(const QelTolerance& tolerance, const QelMathPoint2D& p1,
                                          const QelMathPoint2D& p2, const QelMathPoint2D& p3) {
  // Working relative to p2 keeps the accuracy of a flat arc far from the origin.
  const QelMathVector2D toFirst = p1 - p2;
  const QelMathVector2D toLast = p3 - p2;
  const double chord = (toLast - toFirst).Norm();
  const double turn = toLast.Cross(toFirst);  // positive for a counter-clockwise triple
  const bool isFullCircle = chord == 0;
  const double sag = isFullCircle ? toFirst.Norm() : std::abs(turn) / chord;
  if (!(sag > kLeastSag * tolerance.GetResolution())) return QelMathKO;

  const QelMathVector2D toCenter = isFullCircle ? toFirst / 2 : Circumcenter(toFirst, toLast);
  const QelMathVector2D toStart = turn < 0 ? toLast : toFirst;
  // By the inscribed angle theorem, the arc spans twice the turn of the polygon at p2.
  const double span = 2 * std::atan2(std::abs(turn), -toFirst.Dot(toLast));

  _Center = p2 + toCenter;
  _Radius = toCenter.Norm();
  _StartAngle = PolarAngle(toStart - toCenter);
  _EndAngle = _StartAngle + span;
  if (_EndAngle == _StartAngle) _EndAngle = std::nextafter(_StartAngle, QeldoubleMax);
  return QelMathOK;
}

}  // namespace galvorn
