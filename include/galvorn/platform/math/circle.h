#pragma once

#include "galvorn/platform/math/math_curve.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

/// A circle about the origin of a plane. It runs counter-clockwise about first x second.
class QelMathCircle : public QelMathCurve {
 public:
  QelMathCircle(const QelMathPlane& plane, double radius) : _Plane(plane), _Radius(radius) {}

  const char* IsA() const override { return "QelMathCircle"; }
  bool IsATypeOf(QelMathCurveType type) const override { return type == QelMathCircleType; }

  /// The definition.
  const QelMathPlane& GetPlane() const { return _Plane; }
  const QelMathPoint& GetCenter() const { return _Plane.GetOrigin(); }
  double GetRadius() const { return _Radius; }
  void GetDirections(QelMathVector& first, QelMathVector& second) const {
    _Plane.GetDirections(first, second);
  }

 private:
  QelMathPlane _Plane;
  double _Radius;
};

}  // namespace galvorn
