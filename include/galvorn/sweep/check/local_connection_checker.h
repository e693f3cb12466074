#pragma once

#include <memory>

#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelGeoFactory;
class QelMathLocalConnectChecker;
class QelMathPlane;
class QelMathSurfaceGData;
class QelSoftwareConfiguration;
class QelSurface;
class QelTolerance;

/// How well two surfaces connect at one point, given a parameter on each: the gap of the points
/// (G0), of the tangent planes (G1, radians), the largest curvature gap over a fan of directions
/// across the edge (G2, with its direction and the two normal curvatures there) and the G3 gap,
/// each when its bit of the mask is set (1 G0, 2 G1, 4 G2, 8 G3). Inside both surfaces the fan
/// covers half a turn; at a corner it covers the sector of the surface's two inward derivatives,
/// and at two corners the sector that both admit.
///
/// Results keep their values from one run to the next until a run computes them again.
class QelFrFSurLocalConnectChecker {
 public:
  /// One reference is taken on the configuration; the tolerance is borrowed.
  QelFrFSurLocalConnectChecker(QelSoftwareConfiguration* configuration,
                               const QelTolerance& tolerance);
  virtual ~QelFrFSurLocalConnectChecker();
  QelFrFSurLocalConnectChecker(const QelFrFSurLocalConnectChecker&) = delete;
  QelFrFSurLocalConnectChecker& operator=(const QelFrFSurLocalConnectChecker&) = delete;

  void SetContinuityToCheck(int mask) { _ContinuityToCheck = mask; }
  int GetContinuityToCheck() const { return _ContinuityToCheck; }
  /// The number of directions of the G2 fan; 15 at first.
  void SetNbOfMeasures(int count) { _NbOfMeasures = count; }
  int GetNbOfMeasures() const { return _NbOfMeasures; }
  /// Receives points of the fan: P + d where it starts, and P + M x T for each measure.
  void SetDebugFactory(QelGeoFactory* factory) { _DebugFactory = factory; }

  /// 0 on success; 1 for a missing surface, a failed computation, a corner with two equal angles
  /// or a fan where every measure failed; 2 for two corners whose sectors do not agree. Nothing is
  /// raised.
  int Run(QelSurParam& param1, QelSurParam& param2, QelSurface* surface1, QelSurface* surface2);

  double GetG0Error() const { return _G0Error; }
  double GetG1Error() const { return _G1Error; }
  double GetG2Error() const { return _G2Error; }
  double GetG3Error() const { return _G3Error; }
  /// Where the G2 gap is largest, each signed by its surface's normal.
  void GetNormalCurvatures(double& k1, double& k2) const;
  /// The direction across the edge where the G2 gap is largest.
  void GetDirMaxG2Error(QelMathDirection& direction) const { direction = _DirMaxG2Error; }
  /// The edge tangent of that measure.
  void GetOrthoDir(QelMathDirection& direction) const { direction = _OrthoDir; }

 private:
  int CreateSurfaceGData();
  int ComputeContinuityErrors();
  int ComputeG2Continuity();
  int ComputeAngleAndDir(const QelMathPlane& plane, double& angle, QelMathDirection& direction);

  QelFrFConfiguration _Configuration;
  const QelTolerance* _Tolerance;
  std::unique_ptr<QelMathLocalConnectChecker> _Engine;
  std::unique_ptr<QelMathSurfaceGData> _GData1, _GData2;
  QelSurParam _Param1, _Param2;
  QelSurface* _Surface1 = nullptr;
  QelSurface* _Surface2 = nullptr;
  int _ContinuityToCheck = 0;
  int _NbOfMeasures = 15;
  double _G0Error = -1.0, _G1Error = -1.0, _G2Error = -1.0, _G3Error = -1.0;
  double _NormalCurvature1 = -1.0, _NormalCurvature2 = -1.0;
  QelMathDirection _DirMaxG2Error;
  QelMathDirection _OrthoDir;
  QelGeoFactory* _DebugFactory = nullptr;
};

}  // namespace galvorn
