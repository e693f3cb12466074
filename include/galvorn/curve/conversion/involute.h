#pragma once

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

/// Approximates the involute of a circle, r (cos t + t sin t, sin t - t cos t), by a p-NURBS on a
/// plane. The parameter t is the unwinding angle.
class QelCircleInvoluteToNurbsCrv {
 public:
  /// Angles, a radius or a tolerance that is no number raise `QelFrFOpeInputError` 0x20008.
  QelCircleInvoluteToNurbsCrv(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                              const QelMathInterval& angles, double radius, double tolerance);

  /// The support, which is borrowed. Without one, the first run creates the XY plane.
  void SetPlane(QelPlane* plane) { _Plane = plane; }

  /// Answers 0. Below `QelVyrVersionLevel_Involute_KeptWithinPlaneAndTolerance` it does so even
  /// when the approximation fails and leaves no result, and whatever its deviation.
  ///
  /// From that level on it either answers a curve within the tolerance of the involute and within
  /// the maximal limits of its plane, or raises `QelFrFOpeInputError` 0x20008, naming the argument,
  /// its value and the bound it broke, and leaves nothing in the factory: a tolerance that is not
  /// above 0; angles whose end is not above their start, or over which the involute is no longer
  /// than the resolution ("radius" where the radius itself is not); an involute that leaves the
  /// limits of its plane by more than the resolution ("radius" where the point (r, 0) of its
  /// circle does, else "angles"); and a "tolerance" below the deviation of the best approximation
  /// on 512 arcs of degree 5, unless that deviation is the rounding of the coordinates
  /// (`QelApproxCurveRounding`). Without a plane and a factory the approximation's error passes.
  /// The plane that a run creates is kept only when the run succeeds.
  int Run();

  /// The curve of the last run, which stays in the factory; or null.
  QelCurve* GetResult() const { return _Result; }

 private:
  void RunWithinPlaneAndTolerance();
  /// Leaves no result where the approximation raises, and keeps the created plane.
  void RunDroppingFailures();

  QelFrFConfiguration _Configuration;
  QelGeoFactory* _Factory;
  QelMathInterval _Angles;
  double _Radius;
  double _Tolerance;
  QelPlane* _Plane = nullptr;
  QelCurve* _Result = nullptr;
};

}  // namespace galvorn
