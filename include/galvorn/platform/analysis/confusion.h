#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// Whether two things are the same within a tolerance.
class QelConfusion : public QelAnalysisOperator {
 public:
  /// It raises before a run.
  virtual bool IsConfused() const = 0;
};

/// Two places of one curve are confused when the arc length between them is within the tolerance.
QelConfusion* QelCreateConfusion(const QelGeoFactory* factory,
                                 const QelSoftwareConfiguration* configuration,
                                 const QelCrvParam& first, const QelCrvParam& second,
                                 const QelCurve* curve, double tolerance,
                                 QelSkillValue skill = QelSkillBasic);

/// Two stretches of curves, each between two points on its curve, are confused when their starts
/// meet, their ends meet and each stays within the tolerance of the other, whatever their speeds.
QelConfusion* QelCreateConfusion(const QelGeoFactory* factory,
                                 const QelSoftwareConfiguration* configuration,
                                 const QelPointOnCurve* firstStart, const QelPointOnCurve* firstEnd,
                                 const QelPointOnCurve* secondStart,
                                 const QelPointOnCurve* secondEnd, double tolerance,
                                 QelSkillValue skill = QelSkillBasic);

/// Quick comparisons of curves.
class QelGeoTools {
 public:
  /// Whether the points of two curves agree within the tolerance under the affine map that sends
  /// `start` to `a` and `end` to `b`; a may exceed b. The level changes nothing.
  static bool TryLinearConfusion(const QelGeoFactory* factory, const QelCurve* first,
                                 const QelCurve* second, const QelCrvParam& start,
                                 const QelCrvParam& end, const QelCrvParam& a, const QelCrvParam& b,
                                 double tolerance, int level = 0);
};

}  // namespace galvorn
