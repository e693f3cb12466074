#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelCrvLimits;
class QelMathDirection;
class QelSoftwareConfiguration;
class QelSurLimits;

/// Replaces a part of a curve by one polynomial arc: a NURBS curve (dimension 3), or a p-NURBS in
/// the parameter plane of the curve's surface (dimension 2). The degree rises from 1 until the arc
/// is within the tolerance, each degree fitted with the curve's parameters and with parameters of
/// the fitter's own; the better is kept. A straight segment is converted exactly. A tolerance that
/// is missed at the maximum degree is no error. Results stay in the factory, the caller's; a second
/// run writes into the result of the first.
class QelCrvFittingToNupbsArc : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCrvFittingToNupbsArc, QelVyrVirtual);

  virtual void SetTolerance(const double& tolerance) = 0;
  virtual void SetMaxDegree(const int& degree) = 0;
  /// Raises as the creator does.
  virtual void SetDimension(const int& dimension) = 0;
  virtual void Run() = 0;
  /// Null unless the dimension is 2 and a run gave a result.
  virtual QelPNurbs* GetPNurbs() = 0;
  /// Null unless the dimension is 3 and a run gave a result.
  virtual QelNurbsCurve* GetNurbsCurve() = 0;
  /// The largest distance between the arc and the curve within the limits, measured both ways:
  /// in space, or in the parameter plane for dimension 2, where the tolerance is read too.
  virtual double GetMaxDeviation() = 0;
};

/// Creates the fit over the limits (borrowed) and runs it for `QelSkillBasic`; the caller deletes
/// it. Limits that are unset, not finite or shorter than the resolution raise
/// `QelFrFOpeInputError` 0x20008 ("Limits"), a tolerance that is not finite 0x20008 ("tolerance"),
/// a dimension that is not 3, or 2 for a curve on a surface, 0x20008 ("Dimension"); a curve that
/// cannot be sampled raises 0x2000a at the run.
QelCrvFittingToNupbsArc* QelCreateCrvFittingToNupbsArc(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
    const QelCrvLimits* limits, const int& dimension, const double& tolerance, const int& maxDegree,
    QelSkillValue skill = QelSkillBasic);
QelCrvFittingToNupbsArc* QelCreateCrvFittingToNupbsArc(
    QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits* limits, const int& dimension,
    const double& tolerance, const int& maxDegree, QelSkillValue skill = QelSkillBasic);

/// Projects a curve onto a surface, normally or along a direction, and makes one polynomial arc
/// of each projected piece: by default a p-NURBS (dimension 2), or a NURBS curve (3). Results count
/// from 1. Those the caller fetched are the caller's; the others leave the factory with the
/// operator or at the next run.
class QelCrvOneArcProjection : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCrvOneArcProjection, QelVyrVirtual);

  virtual void SetTolerance(const double& tolerance) = 0;
  virtual void SetMaxDegree(const int& degree) = 0;
  virtual void SetDimension(const int& dimension) = 0;
  /// A projection without solution raises `QelFrFOpeInputError` 0x20002
  /// ("QelCrvOneArcProjection"). A piece that cannot be fitted gives no result.
  virtual void Run() = 0;
  virtual QelPNurbs* GetPNurbs(const int& i) = 0;
  virtual QelNurbsCurve* GetNurbsCurve(const int& i) = 0;
  virtual int GetNumberOfCurves() = 0;
  /// 0 outside 1 to the number of curves.
  virtual double GetMaxDeviation(const int& i) = 0;
};

/// Creates the projection and runs it for `QelSkillBasic`; the caller deletes it. Null limits are
/// the current ones, a null direction projects normally. A tolerance, a direction or limits that
/// are not finite, or surface limits of no width, raise `QelFrFOpeInputError` 0x20008.
QelCrvOneArcProjection* CreateCrvOneArcProjection(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
    const QelCrvLimits* curveLimits, const QelSurface* surface, const QelSurLimits* surfaceLimits,
    const double& tolerance, const int& maxDegree, const QelMathDirection* direction,
    QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
