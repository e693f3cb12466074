#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

/// The interface of a curve fairing. The library offers none: it is here for callers that name it.
class QelFairingCrv : public QelVyrVirtual {
 public:
  virtual void SetSmoothingCoefficient(double coefficient) = 0;
  virtual int Run() = 0;
};

/// Both raise `QelFrFOpeInputError` 0x2000c, whatever their arguments.
QelFairingCrv* CreateFairingCrv(QelGeoFactory* factory, QelNurbsCurve* curve, double coefficient,
                                QelSkillValue skill = QelSkillBasic);
QelFairingCrv* CreateFairingCrv(QelGeoFactory* factory, QelPNurbs* curve, double coefficient,
                                QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
