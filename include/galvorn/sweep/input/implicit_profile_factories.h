#pragma once

// The creators of implicit profiles. They check nothing: each profile's constructor reads its
// inputs, which stay the caller's and must outlive the profile. The caller owns the profile and
// releases it with `Remove`.

namespace galvorn {

class QelFrFCoupling;
class QelFrFImplicitProfile;
class QelFrFMovingFrame;
class QelFrFSetOfGuides;
class QelFrFShapeConstraint;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// A blend profile; the integer is not read.
QelFrFImplicitProfile* CreateBlendProfile(QelGeoFactory* factory,
                                          QelSoftwareConfiguration* configuration,
                                          QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                          QelFrFCoupling* coupling, int unused,
                                          QelFrFShapeConstraint** constraints, int constraintCount);

/// A circle profile; `solution` is the requested solution number.
QelFrFImplicitProfile* CreateCircleProfile(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                           QelFrFCoupling* coupling, int solution,
                                           QelFrFShapeConstraint** constraints,
                                           int constraintCount);

/// A conic profile; the option is stored, not read.
QelFrFImplicitProfile* CreateConicProfile(QelGeoFactory* factory,
                                          QelSoftwareConfiguration* configuration,
                                          QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                          QelFrFCoupling* coupling, int option,
                                          QelFrFShapeConstraint** constraints, int constraintCount);

/// A profile through the points of all the coupling's guides; the option is not read.
QelFrFImplicitProfile* CreateInterpolProfile(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                             QelFrFCoupling* coupling, int option,
                                             QelFrFShapeConstraint** constraints,
                                             int constraintCount);

/// A segment profile; it takes no integer, so its constraints follow the coupling.
QelFrFImplicitProfile* CreateSegmentProfile(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                            QelFrFCoupling* coupling,
                                            QelFrFShapeConstraint** constraints,
                                            int constraintCount);

}  // namespace galvorn
