#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

/// A linear combination of the poles and of the weights of two NURBS curves, on the knots of the
/// first. The caller ends it with `Remove`.
class QelMixCurves : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMixCurves, QelVyrVirtual);

  /// Raises `QelFrFOpeInputError` 0x20003 when the pole counts differ.
  virtual void Run() = 0;
  /// A curve of the factory; null before a run.
  virtual QelNurbsCurve* GetResult() const = 0;
};

/// Creates a A + b B. A null factory or curve raises `QelFrFOpeInputError` 0x20003.
QelMixCurves* CreateMixCurves(QelGeoFactory* factory, const QelNurbsCurve* curveA,
                              const QelNurbsCurve* curveB, double a, double b,
                              QelSkillValue skill = QelSkillBasic);
/// Creates w A + (1 - w) B.
QelMixCurves* CreateMixCurves(QelGeoFactory* factory, const QelNurbsCurve* curveA,
                              const QelNurbsCurve* curveB, double w,
                              QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
