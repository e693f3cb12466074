#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Joins two curves with G0, G1 or G2 continuity by moving the end poles of one or both, in place.
///
/// Only a NURBS curve met at an end can move; any other is just a target. A `curve` is 0 or 1.
/// A setter ignores what the curves do not allow. Each run starts from the curves as they were at
/// creation. The caller ends the operator with `Remove`.
class QelMatchCrvCrv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMatchCrvCrv, QelVyrVirtual);

  virtual void Run() = 0;

  /// 0 (the default), 1 or 2. A match onto a bare point stays at 0.
  virtual void SetContinuity(int order) = 0;
  virtual int GetContinuity() const = 0;
  /// The continuity that propagation spares at the far end; 0 by default.
  virtual void SetOppositeContinuity(int curve, int order) = 0;
  virtual int GetOppositeContinuity(int curve) const = 0;
  /// 0 the first curve, 1 the second, 2 both. By default, the first one that can move. With one
  /// curve, the point, tangent and curvature all come from the other one: call
  /// `SetContinuityMode` after it to choose otherwise.
  virtual void SetDeformedCurves(int mode) = 0;
  virtual int IsDeformed(int curve) const = 0;
  /// Which curve gives the point (order 0), the tangent (1) or the curvature (2): mode 0 the first,
  /// 1 the second, 2 the mean. With both deformed, the curvature is the mean in mode 1 too.
  virtual void SetContinuityMode(int order, int mode) = 0;
  virtual int GetContinuityMode(int order) const = 0;
  /// Takes the tangent of a deformed curve from its control polygon, once its end has moved.
  virtual void SetTangentFromPoles(int curve, int active) = 0;
  /// With both curves deformed, meets where their extensions cross, or else halfway.
  virtual void SetMeetOnExtrapolations(int active) = 0;
  virtual int GetMeetOnExtrapolations() const = 0;
  /// With both curves deformed, reaches tangency by moving the common end, not the second poles.
  virtual void SetTangencyByEndPoint(int active) = 0;
  virtual int GetTangencyByEndPoint() const = 0;
  /// A factor on the first leg of the control polygon; 1 by default.
  virtual void SetTangentRatio(int curve, double ratio) = 0;
  virtual double GetTangentRatio(int curve) const = 0;
  /// A factor on the tangential part of the second leg; 1 by default.
  virtual void SetCurvatureRatio(int curve, double ratio) = 0;
  virtual double GetCurvatureRatio(int curve) const = 0;
  /// Spreads each move over the following poles.
  virtual void SetPropagation(int curve, int active) = 0;
  virtual int GetPropagation(int curve) const = 0;
  /// The sense in which a curve leaves the junction, relative to the natural one. `Invert` answers
  /// the new sign.
  virtual void ResetOrientation(int curve) = 0;
  virtual int InvertOrientation(int curve) = 0;
  /// The degree of the result: 0 (the default) for the input's, -1 for what the match needs.
  virtual void SetDegree(int curve, int degree) = 0;
  virtual int GetDegree(int curve) const = 0;
};

/// Creates a match. A point says where its curve is met; without one, that is the nearest end. A
/// point on a curve may stand for that curve, and a bare `point2` is a target of its own. When no
/// curve can move, `QelFrFOpeInputError` 0x2000c is raised.
QelMatchCrvCrv* CreateMatchCrvCrv(QelGeoFactory* factory, QelCurve* curve1, QelPoint* point1,
                                  QelCurve* curve2, QelPoint* point2,
                                  QelSkillValue skill = QelSkillBasic,
                                  QelSoftwareConfiguration* configuration = nullptr);

}  // namespace galvorn
