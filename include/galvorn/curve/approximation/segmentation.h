#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;
using QelListPtrQelCurve = QelList<QelCurve*>;

/// Cuts one curve, or several together, into NURBS of a number of arcs: the cuts give every arc
/// the same share of length times turning angle, the arc lengths are then evened out, and each
/// curve is approximated again on the knots of the cuts. The result curves stay in the factory for
/// the caller; end the operator with `Remove`.
class QelSegmentation : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelSegmentation, QelVyrVirtual);

  virtual void Run() = 0;
  /// One curve per input. The operator for a number of arcs makes new curves at each call.
  virtual QelCurve** GetCurves() = 0;
  /// The deviation of a result from its input, by index from 0: the largest distance from either
  /// curve to the other (below the level that measures both ways, from the result's points only).
  /// The operator for a tolerance answers its largest one whatever the index.
  virtual double GetMaxDeviation(const int& index) = 0;
  virtual int GetNumberOfArcs() = 0;
  /// Interpolates the points at the cuts in place of the approximation.
  virtual void SetInterpolationMode() = 0;
};

/// Several curves, searching the number of arcs whose deviation lies between half the tolerance
/// and the tolerance. An empty list raises `QelFrFOpeInputError` 0x20003, a tolerance that is not a
/// positive number 0x20008 (for every creator that takes one). A rational or non-NURBS
/// curve is segmented through a polynomial fit of it within a tenth of the tolerance. The search
/// stops at 60 passes or at the bound of arcs (100, or 20 for each arc of an input) and then keeps
/// its closest pass: `GetMaxDeviation` tells the deviation reached, which the caller compares.
QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelListPtrQelCurve& curves, double& tolerance,
                                       QelSkillValue skill);
/// Several curves on n arcs.
QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelListPtrQelCurve& curves, int arcCount,
                                       QelSkillValue skill);
/// One curve, with points that stay cuts. A null curve raises `QelFrFOpeInputError` 0x20003.
QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       double& tolerance, int& imposedCount,
                                       QelCrvParam* imposedParams, QelSkillValue skill);
QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       double& tolerance, QelSkillValue skill);
QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       int arcCount, int& imposedCount, QelCrvParam* imposedParams,
                                       QelSkillValue skill);
QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       int arcCount, QelSkillValue skill);

}  // namespace galvorn
