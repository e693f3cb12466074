#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// The circles of one radius that touch two curves of a plane, within their current limits.
class QelCornerPCrvPCrv : public QelAnalysisOperator {
 public:
  /// 0 before a run.
  virtual int GetNumberOfPoints() const = 0;
  virtual void BeginPoints() = 0;
  virtual bool NextPoint() = 0;
  /// Where the circle touches curve 1 or 2.
  virtual QelCrvParam GetCrvParam(int curve) const = 0;
  /// Its centre, on the support of the first curve.
  virtual QelSurParam GetCenter() const = 0;
};

/// Creates the corner between two curves that share the (u, v) of one plane. Side +1 puts the
/// centre on the left of that curve in (u, v), and -1 on its right. The radius is positive.
QelCornerPCrvPCrv* QelCreateCornerPCrvPCrv(const QelGeoFactory* factory, const QelPCurve* first,
                                           const QelPCurve* second, double radius, int firstSide,
                                           int secondSide, QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
