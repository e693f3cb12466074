/*
 * Both creation functions refuse each call by throwing an invalid-element-type error, whatever
 * their arguments are, so neither of them ever returns an operator.
 */
#include "galvorn/curve/conversion/fairing.h"

#include "galvorn/platform/base/error.h"

namespace galvorn {

QelFairingCrv* CreateFairingCrv(QelGeoFactory*, QelNurbsCurve*, double, QelSkillValue) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput);
}

QelFairingCrv* CreateFairingCrv(QelGeoFactory*, QelPNurbs*, double, QelSkillValue) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput);
}

}  // namespace galvorn
