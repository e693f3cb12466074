#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// The projection of a curve on a surface, along the normal or along a direction.
///
/// It gives one p-curve for each stretch whose nearest point is a true foot within the limits of
/// the surface, widened by the resolution. A p-curve has the sense and the parameter of the curve;
/// on a p-line or a p-conic the parameter is affine in the curve's.
///
/// On a plane, lines, NURBS and the curves that lie in it are mapped exactly. A trace that is
/// straight and affine in (u, v) is a p-line; any other is a quintic `QelPNurbs` within a tenth of
/// the resolution. Angles are unwrapped, so a seam or a full turn gives one piece.
class QelProjectionCrvSur : public QelAnalysisOperator {
 public:
  /// 0 before a run.
  virtual int GetNumberOfCurves() const = 0;
  virtual void BeginCurves() = 0;
  virtual bool NextCurve() = 0;
  /// A new curve of the factory.
  virtual QelPCurve* GetPCurve() const = 0;
  /// The stretch of the input that it stands for.
  virtual QelCrvLimits GetCurveLimits() const = 0;
  /// The largest distance from that stretch to the surface.
  virtual double GetDistance() const = 0;
};

/// Creates the projection. Null limits are the current ones. With a direction, the foot of a point
/// is the nearest place where its line, taken both ways, meets the surface.
QelProjectionCrvSur* QelCreateProjection(const QelGeoFactory* factory,
                                         const QelSoftwareConfiguration* configuration,
                                         const QelCurve* curve, const QelCrvLimits* curveLimits,
                                         const QelSurface* surface,
                                         const QelSurLimits* surfaceLimits,
                                         const QelMathVector* direction = nullptr,
                                         QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
