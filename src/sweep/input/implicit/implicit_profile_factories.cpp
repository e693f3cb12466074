#include "galvorn/sweep/input/implicit_profile_factories.h"

#include "sweep/input/implicit/interpolation_profile.h"
#include "sweep/input/implicit/segment_profile.h"

namespace galvorn {

QelFrFImplicitProfile* CreateInterpolProfile(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                             QelFrFCoupling* coupling, int option,
                                             QelFrFShapeConstraint** constraints,
                                             int constraintCount) {
  return new QelFrFInterpolProfileCx2(factory, configuration, guides, frame, coupling, option,
                                      constraints, constraintCount);
}

QelFrFImplicitProfile* CreateSegmentProfile(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                            QelFrFCoupling* coupling,
                                            QelFrFShapeConstraint** constraints,
                                            int constraintCount) {
  return new QelFrFSegmentProfileCx2(factory, configuration, guides, frame, coupling, constraints,
                                     constraintCount);
}

}  // namespace galvorn
