#pragma once

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelMathLine;

/// A plane with an orthonormal frame. The normal is first x second.
class QelMathPlane {
 public:
  /// Answers of the intersection with a plane.
  static constexpr int kParallel = 0;
  static constexpr int kOneLine = 1;
  static constexpr int kSamePlane = 2;

  /// A line whose direction has a smaller product with the normal does not cut the plane.
  static constexpr double kGrazingSine = 1e-12;

  /// The plane through the origin with directions x and y.
  constexpr QelMathPlane() = default;

  /// The first direction is kept; the second is made orthogonal to it, on its own side.
  /// Raises `QelMathInputError` exactly when `first.IsParallel(second)`.
  QelMathPlane(const QelMathPoint& origin, const QelMathVector& first, const QelMathVector& second);

  /// A right-handed frame that depends on the normal alone: z gives x and y.
  /// A null normal counts as (1, 0, 0).
  QelMathPlane(const QelMathPoint& origin, const QelMathVector& normal);

  /// The point of coordinates (0, 0). Moving it keeps the directions.
  const QelMathPoint& GetOrigin() const { return _Origin; }
  void SetOrigin(const QelMathPoint& origin) { _Origin = origin; }

  /// The unit directions.
  const QelMathDirection& GetFirstDirection() const { return _First; }
  const QelMathDirection& GetSecondDirection() const { return _Second; }
  QelMathDirection GetNormal() const { return QelMathDirection::FromRaw(_First.Cross(_Second)); }
  void GetDirections(QelMathVector& first, QelMathVector& second) const {
    first = _First;
    second = _Second;
  }

  /// As the constructor, but parallel directions answer 1 and leave some valid frame.
  QelMathDiagnostic SetDirections(const QelMathVector& first, const QelMathVector& second);
  /// Takes two directions that are orthonormal already, and keeps their last bits.
  void SetRawDirections(const QelMathVector& first, const QelMathVector& second) {
    _First = QelMathDirection::FromRaw(first);
    _Second = QelMathDirection::FromRaw(second);
  }

  /// Reverses the second direction, and so the normal.
  void ReverseSecondDirection() { _Second = -_Second; }

  /// The point of coordinates (u, v).
  QelMathPoint EvalPoint(double u, double v) const { return _Origin + _First * u + _Second * v; }

  /// The coordinates of the foot of a point.
  void Project(const QelMathPoint& point, double& u, double& v) const {
    const QelMathVector offset = point - _Origin;
    u = offset.Dot(_First);
    v = offset.Dot(_Second);
  }

  /// The foot of a point.
  QelMathPoint Project(const QelMathPoint& point) const {
    return point - GetNormal() * SignedDistanceTo(point);
  }

  /// The part of a vector that lies in the plane.
  QelMathVector Project(const QelMathVector& vector) const {
    return vector.OrthogonalPart(GetNormal());
  }

  /// The distance to a point, positive on the side of the normal.
  double SignedDistanceTo(const QelMathPoint& point) const {
    return (point - _Origin).Dot(GetNormal());
  }

  /// The unsigned distance to a point.
  double DistanceTo(const QelMathPoint& point) const { return std::abs(SignedDistanceTo(point)); }

  /// The angle of the normals, in [0, pi].
  double GetAngleTo(const QelMathPlane& other) const {
    return GetNormal().GetAngleTo(other.GetNormal());
  }

  /// Answers `kParallel`, `kSamePlane` (within the resolution) or
  /// `kOneLine`. Only then is the line written: it runs along n1 x n2, from its point nearest to
  /// the world origin.
  int Intersect(const QelMathPlane& other, QelMathLine& line,
                const QelTolerance& tolerance = QelGetDefaultTolerance()) const;

  /// Where a line cuts the plane, as its parameter. False when |normal . direction| <= epsilon.
  bool Intersect(const QelMathLine& line, double& t, double epsilon = kGrazingSine) const;

  /// The same, as coordinates in the plane. Epsilon has no default, which tells the two apart.
  bool Intersect(const QelMathLine& line, double& u, double& v, double epsilon) const;

 private:
  QelMathPoint _Origin;
  QelMathDirection _First = QelMathI;
  QelMathDirection _Second = QelMathJ;
};

using QelListValQelMathPlane = QelList<QelMathPlane>;
using QelListPtrQelMathPlane = QelList<QelMathPlane*>;

}  // namespace galvorn
