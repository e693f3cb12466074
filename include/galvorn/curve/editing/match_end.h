#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Moves one end of a NURBS curve, in place, onto a point or a point of another curve. Each run
/// starts from the curve as it was given. What needs a NURBS curve or a target curve and has none
/// raises `QelFrFOpeInputError` 0x2000c, and changes nothing.
class QelMatchCurve : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMatchCurve, QelVyrVirtual);

  virtual void Run() = 0;
  /// The curve and its end to move: the start when the point lies there, else the end.
  virtual void SetPointOnCurve(const QelPointOnCurve* point) = 0;
  /// A borrowed target. A point on a curve also brings that curve as the target curve.
  virtual void SetTargetPoint(QelPoint* point) = 0;
  /// A target on the target curve.
  virtual void SetTargetParam(const QelCrvParam& param) = 0;
  /// The number of poles placed: 1 position (the default), 2 tangency, 3 curvature. Another
  /// number raises `QelFrFOpeInputError` 0x20008 and the former stays.
  virtual void SetMatchOrder(int order) = 0;
  virtual int GetMatchOrder() const = 0;
  /// The number of poles that stay at the far end; 1 by default. The degree rises as needed.
  virtual void SetKeptPoles(int count) = 0;
  virtual int GetKeptPoles() const = 0;
  /// A factor on the first leg of the control polygon; 1 by default. One that carries a placed
  /// pole past the infinite length of the model (a ratio of 1e12, say) makes `Run` raise
  /// `QelFrFOpeInputError` 0x20008 "ratio" with the ratio, how far the pole went and that length,
  /// and the curve stays as it was.
  virtual void SetTangentRatio(double ratio) = 0;
  virtual double GetTangentRatio() const = 0;
  /// Also smooths the poles in between.
  virtual void SetSmoothing(int active) = 0;
  virtual int GetSmoothing() const = 0;
  /// +1 when the curve leaves the target along its tangent, else -1. The first run above order 1
  /// overwrites it, so as to leave the target curve towards its nearer end.
  virtual void SetOrientation(int orientation) = 0;
  virtual int GetOrientation() const = 0;
};

/// Creates the match onto a parameter of a curve; the caller deletes it. A null input raises
/// `QelFrFOpeInputError` 0x20003.
QelMatchCurve* QelCreateMatchCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelPointOnCurve* pointOnCurve, const QelCurve* curve,
                                   const QelCurve* targetCurve, const QelCrvParam& targetParam,
                                   QelSkillValue skill = QelSkillBasic);
/// The same onto a point.
QelMatchCurve* QelCreateMatchCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelPointOnCurve* pointOnCurve, const QelCurve* curve,
                                   QelPoint* targetPoint, QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
