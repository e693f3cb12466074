#pragma once

// The creators of the sweep shapes. Each answers a new shape that the caller owns and releases,
// chain and all, with `Remove`. None of the inputs passes to the shape, except the coupling and
// the frame copy that `CreateCrvUnspecMultiShape` makes itself. A missing input raises
// `QelFrFOpeInputError` 0x20003 with "CreateFrFSweepShape" and the type of the first one missing;
// nothing is created then and no chain changes.

namespace galvorn {

class QelFrFCoupling;
class QelFrFGeneralBlextShape;
class QelFrFImplicitProfile;
class QelFrFMovingFrame;
class QelFrFObject;
class QelFrFSetOfBaseCurves;
class QelFrFSetOfGuides;
class QelFrFShapeConstraint;
class QelFrFSweepShape;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// A bi-rail shape: the first base curve spans, at every w, the two rail points the coupling
/// pairs. Raises "GeoOpInSweepClosedProfile_ERR_3006" for a closed profile. The coupling may be
/// null.
QelFrFSweepShape* CreateBiRailShape(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    QelFrFSetOfGuides* guides, QelFrFSetOfBaseCurves* baseCurves,
                                    QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                    QelFrFSweepShape* previous);

/// The same, cut into the sweep domains; the coupling is required.
QelFrFSweepShape* CreateBiRailMultiShape(QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration,
                                         QelFrFSetOfGuides* guides,
                                         QelFrFSetOfBaseCurves* baseCurves,
                                         QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                         QelFrFSweepShape* previous);

/// A shape that carries the first base curve with the moving frame, optionally oriented by the
/// reference element of the first constraint. Its base keeps no profile.
QelFrFSweepShape* CreateCrvUnspecShape(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelFrFSetOfGuides* guides, QelFrFSetOfBaseCurves* baseCurves,
                                       QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                       QelFrFShapeConstraint** constraints, int nbConstraints,
                                       QelFrFSweepShape* previous);

/// The same on a coupling of its own between the frame's spine and guide 0 (when a coupling is
/// given) and, at older levels, on a copy of the frame; cut into the sweep domains.
QelFrFSweepShape* CreateCrvUnspecMultiShape(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            QelFrFSetOfGuides* guides,
                                            QelFrFSetOfBaseCurves* baseCurves,
                                            QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                            QelFrFShapeConstraint** constraints, int nbConstraints);

/// A curve-curve (explicit-profile) shape: a loft through the base curves' profiles along the
/// guides of the set's second list. Its abstract profile is built later, by
/// `InitiateAbstractProfile`. A set without guides raises 0x20008 with "CreateFrFSweepShape" and
/// "QelFrFSetOfGuides".
QelFrFSweepShape* CreateCrvCrvShape(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    QelFrFSetOfGuides* guides, QelFrFSetOfBaseCurves* baseCurves,
                                    QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                    QelFrFShapeConstraint** constraints, int nbConstraints,
                                    QelFrFSweepShape* previous);

/// The same, cut into the sweep domains, with the reference guide and profile set.
QelFrFSweepShape* CreateCrvCrvMultiShape(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFSetOfGuides* guides,
    QelFrFSetOfBaseCurves* baseCurves, QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
    int guideIndex, int profileIndex, QelFrFShapeConstraint** constraints, int nbConstraints,
    QelFrFSweepShape* previous);

/// A shape around `shape` whose one pole follows a replacement curve once prepared. Raises
/// 0x20003 with "CreateUntwistShape" and "Shape" for a null shape.
QelFrFSweepShape* CreateUntwistShape(QelFrFSweepShape* shape);

/// A shape whose sections are those of an implicit profile; `caseNumber` is the sweep case (5
/// passes the evaluation sub-order to the profile). A missing set of guides, profile, frame,
/// factory or coupling raises 0x20003.
QelFrFSweepShape* CreateCanonicProfileShape(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration, int caseNumber,
                                            QelFrFSetOfGuides* guides,
                                            QelFrFImplicitProfile* profile,
                                            QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                            QelFrFShapeConstraint** constraints, int nbConstraints,
                                            QelFrFSweepShape* previous);

/// The same, cut into the sweep domains. Anything but one profile is reported and gives null.
QelFrFSweepShape* CreateCanonicProfileMultiShape(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 int caseNumber, QelFrFSetOfGuides* guides,
                                                 QelFrFImplicitProfile** profiles, int nbProfiles,
                                                 QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                                 QelFrFShapeConstraint** constraints,
                                                 int nbConstraints);

/// The blend shape between the two guide curves of the coupling, one constraint per side. Nothing
/// is checked: what is missing is the null fault where it is needed. Released with `Remove`.
QelFrFGeneralBlextShape* CreateBlendShape(const QelFrFObject* owner, QelFrFCoupling* coupling,
                                          QelFrFShapeConstraint** constraints, int count);

/// The extension of a surface beyond the coupling's one guide curve; one constraint.
QelFrFGeneralBlextShape* CreateExtrapolShape(const QelFrFObject* model, QelFrFCoupling* coupling,
                                             QelFrFShapeConstraint** constraints, int count);

/// The match from the coupling's guide curve 0 (on the target) to guide curve 1 (on the border
/// of the support that the one constraint's curve lies on).
QelFrFGeneralBlextShape* CreateMatchShape(const QelFrFObject* model, QelFrFCoupling* coupling,
                                          QelFrFShapeConstraint** constraints, int count);

/// Cuts the frame into sweep domains and gives them to the shape; nothing for a null shape.
void ComputeShapeDomains(QelFrFSweepShape* shape, QelGeoFactory* factory,
                         QelSoftwareConfiguration* configuration, QelFrFMovingFrame* frame,
                         QelFrFCoupling* coupling, int referenceGuide, int option);

/// Destroys every shape of the chain, none of the inputs the shapes do not own, and clears the
/// pointer. Null does nothing.
void Remove(QelFrFSweepShape*& shape);

/// Destroys a blend, extrapolation or match shape and clears the pointer. Null does nothing.
void Remove(QelFrFGeneralBlextShape*& shape);

}  // namespace galvorn
