#pragma once

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/point_2d.h"

namespace galvorn {

/// An arc of a circle of the plane, always counter-clockwise from its start angle to its end angle.
class QelMathCircleArc2D {
 public:
  /// The arc of radius 0 at the origin.
  QelMathCircleArc2D() = default;
  QelMathCircleArc2D(const QelMathPoint2D& center, double radius, double startAngle,
                     double endAngle)
      : _Center(center), _Radius(radius), _StartAngle(startAngle), _EndAngle(endAngle) {}

  /// As `Set` with the default tolerance, but raises `QelMathInputError` where that fails.
  QelMathCircleArc2D(const QelMathPoint2D& p1, const QelMathPoint2D& p2, const QelMathPoint2D& p3);

  /// The arc between p1 and p3 through p2, with start in [0, 2 pi) and start < end <= start + 2 pi.
  /// A clockwise triple runs from p3 to p1; p1 = p3 gives the full circle of diameter p1 p2.
  /// Answers 1, and changes nothing, when p2 is within 1e-6 resolution of the line p1 p3.
  QelMathDiagnostic Set(const QelTolerance& tolerance, const QelMathPoint2D& p1,
                        const QelMathPoint2D& p2, const QelMathPoint2D& p3);

  /// The definition.
  const QelMathPoint2D& GetCenter() const { return _Center; }
  double GetRadius() const { return _Radius; }
  double GetStartAngle() const { return _StartAngle; }
  double GetEndAngle() const { return _EndAngle; }

  /// The point of the circle at an angle from the x axis.
  QelMathPoint2D EvalPoint(double angle) const {
    return _Center + QelMathVector2D(std::cos(angle), std::sin(angle)) * _Radius;
  }

 private:
  QelMathPoint2D _Center;
  double _Radius = 0;
  double _StartAngle = 0;
  double _EndAngle = 0;
};

}  // namespace galvorn
