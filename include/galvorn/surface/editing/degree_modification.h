#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Gives a NURBS surface new degrees, in place: it keeps its identity and its current limits.
///
/// A raise is exact. A lowering approximates; with a maximum deviation it goes one degree at a
/// time and stops at the last degrees whose surface, rebuilt from the initial shape, stays within
/// the deviation of it. A request that lowers one degree and raises the other raises first.
/// Errors of the degree changes reach the caller; the surface may then hold intermediate poles.
/// A degree below 1 is refused, by the creators and by `SetDegreeU` and `SetDegreeV`, with
/// `QelFrFOpeInputError` 0x20008 "degreeU" or "degreeV" and the value and bound: a surface of
/// degree 0 is a net of flat tiles that do not meet.
class QelSurDegreeModification : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelSurDegreeModification, QelVyrVirtual);

  virtual void Run() = 0;
  /// The degree asked for, and the lowest that a lowering within a deviation may reach.
  virtual void SetDegreeU(const int& degree) = 0;
  virtual void SetDegreeV(const int& degree) = 0;
  /// The largest distance of the surface from its initial shape over its limits; 0 when no
  /// lowering within a deviation ran.
  virtual double GetMaxDeviation() = 0;
  virtual int GetDegreeU() = 0;
  virtual int GetDegreeV() = 0;
  /// A negative value asks for the degrees as they are, without control.
  virtual void SetMaxDeviation(double deviation) = 0;
  /// The orders kept at the low and high ends in u, then in v, by the degree changes: 0 to 2; any
  /// other value leaves its option as it was.
  virtual void SetDegreeOptions(int lowU, int highU, int lowV, int highV) = 0;
};

/// Deletes the operator and clears the pointer; the initial copy leaves the factory with it.
void Remove(QelSurDegreeModification*& modification);

/// Creates the change of degrees within a deviation (a negative one becomes 0), and runs it for
/// `QelSkillBasic`. A null factory or surface is a null-object report, and the operator is still
/// returned: it changes nothing, and each `Run` (the one made here for `QelSkillBasic` too) and
/// `GetDegreeU`/`GetDegreeV` on a null surface report again. The caller reads the reports, not
/// the pointer, to learn that nothing was done. A failed creation raises `QelFrFOpeInputError`
/// 0x20002 ("QelSurDegreeModification").
QelSurDegreeModification* QelCreateSurDegreeModification(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelNurbsSurface* surface,
                                                         const int& degreeU, const int& degreeV,
                                                         double maxDeviation,
                                                         QelSkillValue skill = QelSkillBasic);

/// The same without a deviation: the degrees are imposed.
QelSurDegreeModification* QelCreateSurDegreeModification(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelNurbsSurface* surface,
                                                         const int& degreeU, const int& degreeV,
                                                         QelSkillValue skill = QelSkillBasic);

/// The two creators without a configuration.
QelSurDegreeModification* CreateSurDegreeModification(QelGeoFactory* factory,
                                                      QelNurbsSurface* surface, const int& degreeU,
                                                      const int& degreeV, double maxDeviation,
                                                      QelSkillValue skill = QelSkillBasic);
QelSurDegreeModification* CreateSurDegreeModification(QelGeoFactory* factory,
                                                      QelNurbsSurface* surface, const int& degreeU,
                                                      const int& degreeV,
                                                      QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
