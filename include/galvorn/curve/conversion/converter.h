#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelSoftwareConfiguration;

using QelListPtrQelCurve = QelList<QelCurve*>;
using QelListPtrQelFrFNurbsMultiForm = QelList<QelFrFNurbsMultiForm*>;

/// Converts a curve exactly to NURBS, over its current limits. `QelExtractNurbsCurve` says which
/// curves have such a form. The caller ends the converter with `Remove`.
///
/// This is how to make a NURBS circle or arc: `QelGeoFactory::CreateCircle`, then this converter
/// and `GetNurbsCurve`. The result is rational and exact: a whole circle of radius 5 came as one
/// arc of degree 5 on 6 poles, within 5e-15 of the circle.
///
/// A curve that a getter gives stays in the factory. It MAY BE THE INPUT CURVE, so compare before
/// removing or editing it. Multiforms and lists are the caller's.
class QelConvertCrvToNurbsCrv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelConvertCrvToNurbsCrv, QelVyrVirtual);

  /// Answers 0. Every failure raises `QelFrFOpeInputError` 0x2000a.
  virtual int Run() = 0;

  /// Runs, and answers 1 when the result has the parameter of the input, else 0.
  virtual int RunWithSameParametrization() = 0;

  /// 3, the default, for a NURBS curve; 2 for a p-NURBS. The sign is ignored.
  virtual void SetOutputDimension(const int& dimension) = 0;

  /// The result, alone or in a new list. Both are null when there is no result of that kind.
  virtual QelPNurbs* GetPNurbs() = 0;
  virtual QelListPtrQelCurve* GetPNurbsList() = 0;
  virtual QelNurbsCurve* GetNurbsCurve() = 0;
  virtual QelListPtrQelCurve* GetNurbsCurveList() = 0;
  virtual QelFrFNurbsMultiForm* GetMultiForm() = 0;
  virtual QelListPtrQelFrFNurbsMultiForm* GetMultiFormList() = 0;

  /// The parameter of the result at the point of an input parameter.
  virtual QelCrvParam GetEquivalentParam(const QelCrvParam& param) = 0;

  /// Forbids a periodic result.
  virtual void SetNonPeriodic() = 0;

  /// Gives a circle or an ellipse degree 5, whatever its sweep. Other curves are not concerned.
  virtual void SetQuinticCirclesAndEllipses() = 0;
};

/// Creates a converter without configuration, and runs it for `QelSkillBasic`.
QelConvertCrvToNurbsCrv* QelCreateConvertCrvToNurbsCrv(QelGeoFactory* factory,
                                                       const QelCurve& curve,
                                                       QelSkillValue skill = QelSkillBasic);

/// Creates a converter that has not run: call `Run` (or `RunWithSameParametrization`) first, or
/// the getters answer null.
QelConvertCrvToNurbsCrv* QelCreateConvertCrvToNurbsCrv(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelCurve& curve);

}  // namespace galvorn
