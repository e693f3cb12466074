#pragma once

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/point_2d.h"

namespace galvorn {

class QelMathBox;
class QelSoftwareConfiguration;

/// The area and the centre of gravity of a region of a plane bounded by stretches of p-curves.
///
/// The stretches are added in order along the boundary. A gap between the end of one and the
/// start of the next, and the way back from the last end to the first start, are closed by
/// straight chords, so an open arc is measured with its chord. The area is Green's
///
///   A = 1/2 the integral of (u v' - v u') dt,
///
/// summed span by span by adaptive Gauss-Kronrod, so it is signed: positive when the boundary runs
/// counter-clockwise in the plane's (u, v). The (u, v) of every p-curve is read as that of the
/// plane, whose directions are orthonormal, so areas in (u, v) are areas in space.
class QelMassProperties3D {
 public:
  /// Only the accuracy, the relative tolerance of each integral, and the plane are read; the arc
  /// count, the scale, the box and the limits are accepted for the callers' sake. The plane is
  /// borrowed; a null one raises `QelMathInputError` 0x20003.
  QelMassProperties3D(const QelSoftwareConfiguration* configuration, int arcCount, double accuracy,
                      double scale, const QelMathBox& box, const QelPlane* plane,
                      const QelSurLimits& limits);

  /// Adds the stretch of a p-curve within the limits (its current ones when they are unset), in
  /// the sense of its parameter. `first` discards what was added before.
  void CalculateOnCurrentPCurve(const QelPCurve* pcurve, const QelCrvLimits& limits, bool first);

  /// The signed area of the closed boundary; 0 before any stretch.
  double GetArea() const;
  /// The centre of gravity, on the plane; the same for either sense of the boundary. A region
  /// without area gives the first point of the boundary.
  QelMathPoint GetCenterOfGravity() const;

 private:
  /// The integrals over the region of 1, u - u0 and v - v0, (u0, v0) being the first point.
  struct Moments {
    double area = 0;
    double firstU = 0;
    double firstV = 0;
  };

  /// Adds the chord from a to b.
  void AddChord(const QelMathPoint2D& a, const QelMathPoint2D& b, Moments& moments) const;
  /// The moments with the closing chord.
  Moments Closed() const;

  const QelPlane* _Plane;
  double _Accuracy;
  bool _Started = false;
  QelMathPoint2D _First, _Last;
  Moments _Moments;
};

}  // namespace galvorn
