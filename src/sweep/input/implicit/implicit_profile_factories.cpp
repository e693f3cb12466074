/*
 * Creates the concrete implicit profiles behind their common base type, so that callers need not
 * include the blend, circle, conic, interpolation or segment classes. Each function passes its
 * arguments straight to one constructor and returns the new object as a raw pointer that nothing
 * here keeps, so deleting it falls to the caller.
 */
#include "galvorn/sweep/input/implicit_profile_factories.h"

#include "galvorn/sweep/input/blend_profile.h"
#include "sweep/input/implicit/circle_profile.h"
#include "sweep/input/implicit/conic_profile.h"
#include "sweep/input/implicit/interpolation_profile.h"
#include "sweep/input/implicit/segment_profile.h"

namespace galvorn {

// The unnamed integer has no effect on a blend. It gives this function the same parameter types as
// the circle, conic and interpolation creators.
QelFrFImplicitProfile* CreateBlendProfile(QelGeoFactory* factory,
                                          QelSoftwareConfiguration* configuration,
                                          QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                          QelFrFCoupling* coupling, int /*unused*/,
                                          QelFrFShapeConstraint** constraints,
                                          int constraintCount) {
  return new QelFrFBlendProfileCx2(factory, configuration, guides, frame, coupling, constraints,
                                   constraintCount);
}

// Both solution and constraintCount are plain integers, so exchanging them at a call still
// compiles.
QelFrFImplicitProfile* CreateCircleProfile(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                           QelFrFCoupling* coupling, int solution,
                                           QelFrFShapeConstraint** constraints,
                                           int constraintCount) {
  return new QelFrFCircleProfileCx2(factory, configuration, guides, frame, coupling, solution,
                                    constraints, constraintCount);
}

// The option goes to the conic constructor unchanged; no range check takes place here.
QelFrFImplicitProfile* CreateConicProfile(QelGeoFactory* factory,
                                          QelSoftwareConfiguration* configuration,
                                          QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                          QelFrFCoupling* coupling, int option,
                                          QelFrFShapeConstraint** constraints,
                                          int constraintCount) {
  return new QelFrFConicProfileCx2(factory, configuration, guides, frame, coupling, option,
                                   constraints, constraintCount);
}

// The option is passed on for the sake of the common signature, but the interpolation constructor
// ignores it, so two calls that differ only in it build equal profiles.
QelFrFImplicitProfile* CreateInterpolProfile(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                             QelFrFCoupling* coupling, int option,
                                             QelFrFShapeConstraint** constraints,
                                             int constraintCount) {
  return new QelFrFInterpolProfileCx2(factory, configuration, guides, frame, coupling, option,
                                      constraints, constraintCount);
}

// Takes no option or solution, unlike the other four creators. Its function type therefore
// differs, and it cannot stand in a table of pointers to them.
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
