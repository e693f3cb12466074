#pragma once

#include <cmath>

#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation_2d.h"

namespace galvorn {

/// A map of (u, v) that keeps shapes: p -> ratio R p + shift, where R turns and may mirror.
/// The identity and a pure scale bring no rounding into directions.
class QelPlanarSimilarity {
 public:
  /// `ratio` is the factor that the map has on lengths.
  QelPlanarSimilarity(const QelMathTransformation2D& map, double ratio)
      : _Map(map),
        _Rotation(QelMath2x2Matrix::FromColumns(map.GetMatrix().GetColumn(0) / ratio,
                                                map.GetMatrix().GetColumn(1) / ratio)),
        _Ratio(ratio) {}

  QelMathPoint2D Move(const QelMathPoint2D& point) const { return _Map * point; }
  QelMathVector2D Turn(const QelMathVector2D& vector) const { return _Rotation * vector; }

  const QelMathTransformation2D& GetMap() const { return _Map; }
  double GetRatio() const { return _Ratio; }

  /// -1 when it mirrors, else +1.
  double GetSense() const { return _Rotation.Determinant() < 0 ? -1 : 1; }

  /// The angle from the u axis to its image.
  double GetAngle() const { return std::atan2(_Rotation.GetCoef(1, 0), _Rotation.GetCoef(0, 0)); }

 private:
  QelMathTransformation2D _Map;
  QelMath2x2Matrix _Rotation;
  double _Ratio;
};

namespace curves {

/// The coordinates of a vector's projection on a plane.
inline QelMathVector2D InPlane(const QelMathPlane& plane, const QelMathVector& vector) {
  return {vector.Dot(plane.GetFirstDirection()), vector.Dot(plane.GetSecondDirection())};
}

/// The coordinates of a point's foot on a plane.
inline QelMathPoint2D InPlane(const QelMathPlane& plane, const QelMathPoint& point) {
  return QelMathPoint2D(InPlane(plane, point - plane.GetOrigin()));
}

/// The isometry from the coordinates of one plane to those of another that is nearly the same.
inline QelPlanarSimilarity ChangeOfPlane(const QelMathPlane& from, const QelMathPlane& to) {
  const QelMathVector2D first = InPlane(to, from.GetFirstDirection()).Normalized();
  const double sense = from.GetNormal().Dot(to.GetNormal()) < 0 ? -1 : 1;
  return {{QelMath2x2Matrix::FromColumns(first, first.Perpendicular() * sense),
           QelMathVector2D(InPlane(to, from.GetOrigin()))},
          1};
}

}  // namespace curves
}  // namespace galvorn
