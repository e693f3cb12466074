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

  /// Answers 0, even when the approximation fails and leaves no result.
  int Run();

  /// The curve of the last run, which stays in the factory; or null.
  QelCurve* GetResult() const { return _Result; }

 private:
  QelFrFConfiguration _Configuration;
  QelGeoFactory* _Factory;
  QelMathInterval _Angles;
  double _Radius;
  double _Tolerance;
  QelPlane* _Plane = nullptr;
  QelCurve* _Result = nullptr;
};

}  // namespace galvorn
