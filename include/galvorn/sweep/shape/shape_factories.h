#pragma once

// The creators of the sweep shapes. Each answers a new shape that the caller owns and releases,
// chain and all, with `Remove`. None of the inputs passes to the shape, except the coupling and
// the frame copy that `CreateCrvUnspecMultiShape` makes itself. A missing input raises
// `QelFrFOpeInputError` 0x20003 with "CreateFrFSweepShape" and the type of the first one missing;
// nothing is created then and no chain changes.

namespace galvorn {

class QelFrFCoupling;
class QelFrFMovingFrame;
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

/// Cuts the frame into sweep domains and gives them to the shape; nothing for a null shape.
void ComputeShapeDomains(QelFrFSweepShape* shape, QelGeoFactory* factory,
                         QelSoftwareConfiguration* configuration, QelFrFMovingFrame* frame,
                         QelFrFCoupling* coupling, int referenceGuide, int option);

/// Destroys every shape of the chain, none of the inputs the shapes do not own, and clears the
/// pointer. Null does nothing.
void Remove(QelFrFSweepShape*& shape);

}  // namespace galvorn
