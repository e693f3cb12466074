#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/transformation_2d.h"

namespace galvorn {

/// Copies a p-curve onto another surface through an affine map of its (u, v).
///
/// - The new p-curve lies on the target, with (u', v') = M (u, v) + V at every point, and runs in
///   the same sense over the stretch of the limits.
/// - A p-line and a p-NURBS are mapped exactly: a p-line between the images of its ends, a p-NURBS
///   by its poles, on the same knots, weights and limits. Any other kind is fitted within the
///   tolerance, measured on the target, keeping the input's parameter.
/// - The p-curve and the target are borrowed. The map is the identity until it is set.
class QelCloneAndMovePCurve : public QelAnalysisOperator {
 public:
  QelCloneAndMovePCurve(const QelGeoFactory* factory, const QelPCurve* pcurve,
                        const QelCrvLimits& limits, const QelSurface* target, double tolerance);

  void SetTransformation(const QelMathTransformation2D& transformation) {
    _Transformation = transformation;
  }

  /// Makes a new p-curve at each run; answers 0.
  int Run() override;

  /// The p-curve of the last run, which is the caller's; null before a run.
  QelPCurve* GetPCurve() const { return _Result; }

 private:
  QelPCurve* MoveFitted(const QelGeoFactory& factory, const QelCrvLimits& limits) const;

  const QelGeoFactory* _Factory;
  const QelPCurve* _PCurve;
  QelCrvLimits _Limits;
  const QelSurface* _Target;
  double _Tolerance;
  QelMathTransformation2D _Transformation;
  QelPCurve* _Result = nullptr;
};

/// Creates the copy. Null geometry raises 0x20003, a tolerance that is negative or not finite
/// 0x20008; a tolerance of 0 stands for the resolution. Empty limits are the p-curve's own. The
/// configuration changes nothing. The basic skill runs it.
QelCloneAndMovePCurve* QelCreateCloneAndMovePCurve(const QelGeoFactory* factory,
                                                   const QelSoftwareConfiguration* configuration,
                                                   const QelPCurve* pcurve,
                                                   const QelCrvLimits& limits,
                                                   const QelSurface* target, double tolerance,
                                                   QelSkillValue skill = QelSkillAdvanced);

}  // namespace galvorn
