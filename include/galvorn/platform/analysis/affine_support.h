#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

class QelMathLine;
class QelMathPlane;

/// The smallest affine space that holds some curves within the resolution. A line that is longer
/// than the other curves counts for their size only. The getters raise before a run.
class QelCurveAffineSupport : public QelAnalysisOperator {
 public:
  /// 1 for a line (or a point), 2 for a plane, 3 otherwise.
  virtual int GetDimension() const = 0;
  /// The line of greatest spread, which holds the curves in dimension 1.
  virtual QelMathLine GetLine() const = 0;
  /// The best plane, which holds the curves in dimensions 1 and 2.
  virtual QelMathPlane GetPlane() const = 0;

  /// Deletes the operator.
  void Release() { delete this; }
};

/// Creates the support of `count` curves, each on its limits; null limits mean the current ones.
QelCurveAffineSupport* QelCreateCurveAffineSupport(const QelGeoFactory* factory,
                                                   const QelSoftwareConfiguration* configuration,
                                                   const QelCurve* const* curves,
                                                   const QelCrvLimits* limits, int count,
                                                   QelSkillValue skill = QelSkillBasic);
/// The support of one curve on its current limits.
QelCurveAffineSupport* CreateCurveAffineSupport(const QelGeoFactory* factory, const QelCurve* curve,
                                                QelSkillValue skill = QelSkillBasic);
/// The support of one curve on given limits.
QelCurveAffineSupport* QelPGMCreateCurveAffineSupport(const QelCurve* curve,
                                                      const QelCrvLimits& limits,
                                                      QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
