#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Moves the end knot of a NURBS curve nearest to a parameter, in place, by a percentage of the
/// end arc's length: outwards the end polynomial continues, inwards the curve is cut. A rational
/// end continued far may become several arcs, so that its weights keep their sign; one whose
/// weight passes through 0 on the way, where the curve runs through infinity, fails.
class QelCrvParametricExtend : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCrvParametricExtend, QelVyrVirtual);

  /// Stores the parameter only: end and target stay until `SetRatio`.
  virtual void SetParam(const QelCrvParam& param) = 0;
  /// Chooses the end nearest to the stored parameter (the start on a tie) and its target knot.
  virtual void SetRatio(const double& ratio) = 0;
  /// 0 when done or when the end is already there, 1 when the extension failed (the curve is
  /// unchanged), 2 when the other end moved beyond the validation distance.
  virtual int ParametricExtend() = 0;
};

/// The same for the border of a NURBS surface nearest to a parameter (V on a tie).
class QelSurParametricExtend : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelSurParametricExtend, QelVyrVirtual);

  virtual void SetParam(const QelSurParam& param) = 0;
  /// Answers the knot rank of the chosen end: 1, or the number of knots of its direction.
  virtual int SetRatio(const double& ratio) = 0;
  /// A failed extension leaves the surface as it was.
  virtual void ParametricExtend() = 0;
};

/// Create the operators and run them for `QelSkillBasic`; the caller deletes them. A null curve or
/// surface is a null-object report, and no operator.
QelCrvParametricExtend* QelCreateCrvParametricExtend(QelNurbsCurve* curve, const QelCrvParam& param,
                                                     const double& ratio,
                                                     QelSkillValue skill = QelSkillBasic);
QelCrvParametricExtend* QelCreateCrvParametricExtend(QelSoftwareConfiguration* configuration,
                                                     QelNurbsCurve* curve, const QelCrvParam& param,
                                                     const double& ratio,
                                                     QelSkillValue skill = QelSkillBasic);
QelSurParametricExtend* QelCreateSurParametricExtend(QelNurbsSurface* surface,
                                                     const QelSurParam& param, const double& ratio,
                                                     QelSkillValue skill = QelSkillBasic);
QelSurParametricExtend* QelCreateSurParametricExtend(QelSoftwareConfiguration* configuration,
                                                     QelNurbsSurface* surface,
                                                     const QelSurParam& param, const double& ratio,
                                                     QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
