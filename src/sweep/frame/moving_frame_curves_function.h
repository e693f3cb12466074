#pragma once

#include "galvorn/core/multi_curve_function.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;

/// Two curves along one spine curve, for smoothing them together: the spine itself, and the spine
/// moved along its unit tangent by the model scale s. Their parameter is k times the spine
/// mapping's parameter, k being the mapping's length; the limits are those of the spine curve,
/// which the owner may replace through `GetListOfLimits`. The spine and the mapping are borrowed.
class QelMovingFrameCurvesFunction : public QelMultiCurveFunction {
 public:
  /// Curves count from 0.
  QelMovingFrameCurvesFunction(QelGeoFactory* factory, const QelFrFCompositeCurve* spine,
                               QelFrFCompositeCurveMapping* mapping, int curveIndex);

  /// 1 without spine, 2 without mapping, 3 for a mapping shorter than the noise length.
  int Check() override;
  /// X0 = C(u), X1 = C(u) + s T / |T|, with u = t / k.
  void EvalAllPoints(double t, double* values) override;
  /// Their derivatives by t.
  void EvalAllFirstDerivs(double t, double* values) override;

 private:
  const QelFrFCompositeCurve* _Spine;
  QelFrFCompositeCurveMapping* _Mapping;
  int _CurveIndex;
  int _Orientation = 1;
  double _Length = 1.0;
};

}  // namespace galvorn
