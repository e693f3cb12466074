#pragma once

// The creators of couplings. Each answers a new coupling that the caller releases with `Remove`.
// An owner gives the coupling its factory, configuration and topology call-backs; the forms
// without one use a temporary owner that has no configuration.
//
// A null guide array, a null guide, a count below 1 or an empty list is reported with `QelVyrnull`
// and gives null, except where a creator names an input error. Limits, when given, hold one entry
// per guide and are copied. Mappings, when given, hold one entry per guide and are used, not
// owned; otherwise the coupling builds its own.

#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelFrFCCvLimits;
class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFObject;
class QelGeoFactory;

/// Guides matched curve by curve (type 1): curve c of every guide spans the same interval of w,
/// in proportion to each curve's parameter. `params`, when not null, holds the
/// `nbOfCurvesOnCCVs` + 1 values of w at the junctions and must outlive the coupling. `tolerance`
/// is how far w may fall outside the range. A count below 1 raises `QelFrFOpeInputError` 0x20003.
QelFrFCoupling* CreateCCVParametricCoupling(QelFrFObject& owner, QelFrFCompositeCurve** guides,
                                            int nbCCVs, int nbOfCurvesOnCCVs, double* params,
                                            double tolerance);
QelFrFCoupling* CreateCCVParametricCoupling(QelFrFCompositeCurve** guides, int nbCCVs,
                                            int nbOfCurvesOnCCVs, double* params, double tolerance);

/// Guides matched at equal arc-length fractions (type 3). `precise` 0 asks for the older mappings.
/// A null array or a count below 1 raises `QelFrFOpeInputError` 0x20003.
QelFrFCoupling* CreateCurvilinearCoupling(QelFrFObject& owner, int precise, int nbCCVs,
                                          QelFrFCompositeCurve** guides);
QelFrFCoupling* CreateCurvilinearCoupling(int precise, int nbCCVs, QelFrFCompositeCurve** guides);
QelFrFCoupling* CreateCurvilinearCoupling(int nbCCVs, QelFrFCompositeCurve** guides);

/// Guides matched through imposed points (type 4), smoothly between them. `precise` 1 builds
/// arc-length mappings; any other value the older ones.
QelFrFCoupling* CreateImposedPointsCoupling(QelFrFObject& owner, int precise, int nbCCVs,
                                            QelFrFCompositeCurve** guides, QelFrFCCvLimits* limits,
                                            QelFrFCompositeCurveMapping** mappings);
QelFrFCoupling* CreateImposedPointsCoupling(QelFrFObject& owner, int nbCCVs,
                                            QelFrFCompositeCurve** guides, QelFrFCCvLimits* limits,
                                            QelFrFCompositeCurveMapping** mappings);
/// A null factory is refused too.
QelFrFCoupling* CreateImposedPointsCoupling(QelGeoFactory* factory, int precise, int nbCCVs,
                                            QelFrFCompositeCurve** guides, QelFrFCCvLimits* limits,
                                            QelFrFCompositeCurveMapping** mappings);
/// The same over the older mappings whose quintic pieces follow each guide's speed, each keeping
/// its arc length within `lengthShare` of the fine length
/// (`CreateSpeedFollowingCompositeCurveMapping`), or within the length measure's accuracy where
/// that is more and `withinLengthAccuracy` asks it; with `onOneLengthTable` their lengths are
/// read on one table of each guide's arc length.
QelFrFCoupling* CreateSpeedFollowingImposedPointsCoupling(
    QelFrFObject& owner, int nbCCVs, QelFrFCompositeCurve** guides, QelFrFCCvLimits* limits,
    double lengthShare, bool withinLengthAccuracy = false, bool onOneLengthTable = false);
/// The same with the older mappings.
QelFrFCoupling* CreateDeprecatedImposedPointsCoupling(QelGeoFactory* factory, int nbCCVs,
                                                      QelFrFCompositeCurve** guides,
                                                      QelFrFCCvLimits* limits,
                                                      QelFrFCompositeCurveMapping** mappings);

/// Two guides matched along rulings that are as developable as possible (type 4). Any count but 2
/// is refused.
QelFrFCoupling* CreateDevelopCoupling(QelFrFObject& owner, int nbCCVs,
                                      QelFrFCompositeCurve** guides,
                                      QelFrFCompositeCurveMapping** mappings);

/// Guides cut by the profile planes of a moving frame (type 2). Without a frame the coupling builds
/// an orthogonal one on guide 0 and owns it. `flag` is the continuation mode. An error of the
/// construction reaches the caller with nothing left in the factory.
QelFrFCoupling* CreateIntersectCoupling(QelFrFObject& owner, QelList<QelFrFCompositeCurve*>* guides,
                                        QelFrFMovingFrame* frame, unsigned char flag);

}  // namespace galvorn
