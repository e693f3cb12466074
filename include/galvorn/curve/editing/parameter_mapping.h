#pragma once

#include "galvorn/curve/conversion/parameter_mapping.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// What `QelMapParamCrvCrv::GetDiagnostic` answers.
enum QelMappingDiagnostic : int {
  QelMappingDone = 1,
  QelMappingDegenerate = 0,    ///< a null tangent, or breakpoints out of order
  QelMappingUnreachable = -1,  ///< the target cannot be brought to the normal plane of an end
  QelMappingNotMonotone = -2,  ///< it meets a normal plane tangentially or backwards
  QelMappingContact = -3,      ///< the curves touch, and that is forbidden
  QelMappingNoRange = -9,      ///< its range is too short, or it misses the plane of a knot
};

/// Creates a mapping that has not run; the caller deletes it. The curves are borrowed.
QelMapParamCrvCrv* QelPGMCreateMapParamCrvCrv(QelSoftwareConfiguration* configuration,
                                              QelCurve* reference, QelCurve* target);
/// The same without a configuration.
QelMapParamCrvCrv* QelPGMCreateMapParamCrvCrv(QelCurve* reference, QelCurve* target);

}  // namespace galvorn
