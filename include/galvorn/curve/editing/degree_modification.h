#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Changes the degree of a NURBS curve or a p-NURBS in place; its limits stay. The creators raise
/// `QelFrFOpeInputError` 0x2000c for a null factory or any other curve, and 0x20008 for a degree
/// below 1 ("degree" or "lowestDegree", with the value and the bound): a curve of degree 0 is a
/// row of points that do not meet. `Remove` ends it.
class QelCrvDegreeModification : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCrvDegreeModification, QelVyrVirtual);

  virtual void Run() = 0;
  /// The degree to impose, or the lowest one to try. Below 1 it raises 0x20008 "degree" and the
  /// operator stays as it was.
  virtual void SetDegree(const int& degree) = 0;
  /// The largest distance between the curve as it was given and the curve now, read both ways
  /// (below its level only from the curve as it was given); 0 when the degree is imposed.
  virtual double GetMaxDeviation() const = 0;
  /// The present degree of the curve.
  virtual int GetDegree() const = 0;
  /// The deviation allowed, for an operator that was created with one.
  virtual void SetMaxDeviation(double deviation) = 0;
  /// How many derivatives each end keeps: 0 (the default) to 2. Any other value is ignored.
  virtual void SetContinuity(int start, int end) = 0;
};

/// Creates the change to an imposed degree.
QelCrvDegreeModification* QelCreateCrvDegreeModification(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelCurve* curve, const int& degree,
                                                         QelSkillValue skill = QelSkillBasic);
/// Creates the lowering, one degree at a time, for as long as the deviation allows.
QelCrvDegreeModification* QelCreateCrvDegreeModification(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelCurve* curve, int lowestDegree,
                                                         double maxDeviation,
                                                         QelSkillValue skill = QelSkillBasic);
/// The same two without a configuration.
QelCrvDegreeModification* CreateCrvDegreeModification(QelGeoFactory* factory, QelCurve* curve,
                                                      const int& degree,
                                                      QelSkillValue skill = QelSkillBasic);
QelCrvDegreeModification* CreateCrvDegreeModification(QelGeoFactory* factory, QelCurve* curve,
                                                      int lowestDegree, double maxDeviation,
                                                      QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
