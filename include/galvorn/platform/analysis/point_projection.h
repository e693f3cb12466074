#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// All the normal feet of a point on a curve, those of greatest distance included.
///
/// Unlike a distance, a projection gives only true feet, so it may have none. An end or a corner
/// counts when the point lies within the tolerance of its normal plane; so the seam of a closed
/// curve gives both ends. A whole range of feet, as from a circle's axis, is a solution curve.
class QelProjectionPtCrv : public QelAnalysisOperator {
 public:
  virtual void SetPoint(const QelPointArgument& point) = 0;
  virtual void SetLimits(const QelCrvLimits& limits) = 0;
  /// By default, the resolution.
  virtual void SetTolerance(double tolerance) = 0;

  /// 0 before a run.
  virtual int GetNumberOfPoints() const = 0;
  virtual void BeginPoints() = 0;
  virtual bool NextPoint() = 0;
  virtual QelCrvParam GetCrvParam() const = 0;
  virtual double GetDistance() const = 0;
  /// New points of the factory.
  virtual QelCartesianPoint* GetCartesianPoint() const = 0;
  virtual QelPointOnCurve* GetPointOnCurve() const = 0;

  /// 0 before a run.
  virtual int GetNumberOfCurves() const = 0;
  virtual void BeginCurves() = 0;
  virtual bool NextCurve() = 0;
  virtual QelCrvLimits GetCurveLimits() const = 0;
};

/// Creates the normal projection of a point on a curve. A direction is refused.
QelProjectionPtCrv* QelCreateProjection(const QelGeoFactory* factory,
                                        const QelSoftwareConfiguration* configuration,
                                        const QelPointArgument& point, const QelCurve* curve,
                                        const QelMathVector* direction = nullptr,
                                        QelSkillValue skill = QelSkillBasic);

/// Where a curve passes through a point: the nearest point of each stretch that stays within the
/// tolerance. The seam of a closed curve gives both ends.
class QelInclusion : public QelAnalysisOperator {
 public:
  virtual void SetLimits(const QelCrvLimits& limits) = 0;

  /// 0 before a run.
  virtual int GetNumberOfPoints() const = 0;
  virtual void BeginPoints() = 0;
  virtual bool NextPoint() = 0;
  virtual QelCrvParam GetCrvParam() const = 0;
};

/// Creates the inclusion of a point in a curve.
QelInclusion* QelCreateInclusion(const QelGeoFactory* factory,
                                 const QelSoftwareConfiguration* configuration,
                                 const QelPointArgument& point, const QelCurve* curve,
                                 double tolerance, QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
