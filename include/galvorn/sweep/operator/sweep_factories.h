#pragma once

#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelBiRailSweep;
class QelCanonicProfileSweep;
class QelCrvCrvSweep;
class QelCrvUnspecSweep;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelGeometry;

// The factories of the sweep front-ends. Each checks its inputs (a missing one raises
// `QelFrFOpeInputError` 0x20003 naming the interface and the missing type, and creates nothing),
// creates the front-end and, for `QelSkillBasic`, runs it. The caller owns the result and deletes
// it. When the construction or the run raises, the operator is deleted before the error goes on.

/// A copy of `source`, which must have built its moving frame.
QelBiRailSweep* CreateBiRailSweep(QelBiRailSweep* source, QelSkillValue skill);
/// One profile between `guides[0]` and `guides[1]`; `positioningMode` as
/// `QelBiRailSweep::SetPositioningMode`. A profile that uses a curve twice in a row is packed into
/// a chain the operator owns. The sections lie in planes normal to guide 1, or run from rail end to
/// rail end where those planes miss the rails' ends: `QelBiRailSweep` says which, and how to ask
/// for the second kind.
QelBiRailSweep* CreateBiRailSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  QelFrFCompositeCurve* profile, int positioningMode,
                                  QelSkillValue skill);
/// The same with positioning mode 1.
QelBiRailSweep* CreateBiRailSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  QelFrFCompositeCurve* profile, QelSkillValue skill);

/// A copy of `source`, which must have built its moving frame.
QelCanonicProfileSweep* CreateCanonicProfileSweep(QelCanonicProfileSweep* source,
                                                  QelSkillValue skill);
/// An implicit profile of `profileType`, a `QelFrFImplicitProfileType`, along `spine`, with its
/// guides, centre curve, side curve, reference geometries, extra geometry and constraint geometry
/// (any may be null).
QelCanonicProfileSweep* CreateCanonicProfileSweep(
    QelGeoFactory* factory, QelFrFCompositeCurve* spine, int profileType,
    QelFrFCompositeCurve** guides, int guideCount, QelFrFCompositeCurve* centerCurve,
    QelFrFCompositeCurve* sideCurve, QelGeometry** referenceGeometries, int referenceCount,
    QelGeometry* extraGeometry, QelGeometry* constraintGeometry, QelSkillValue skill);
/// An implicit profile of `profileType` along `spine` with its guides only.
QelCanonicProfileSweep* CreateCanonicProfileSweep(QelGeoFactory* factory,
                                                  QelFrFCompositeCurve* spine, int profileType,
                                                  QelFrFCompositeCurve** guides, int guideCount,
                                                  QelSkillValue skill);

/// A copy of `source`, which must have built its moving frame.
QelCrvCrvSweep* CreateCrvCrvSweep(QelCrvCrvSweep* source, QelSkillValue skill);
/// Profiles along guides. Only the factory is checked here; the arrays may be null.
QelCrvCrvSweep* CreateCrvCrvSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  int guideCount, QelFrFCompositeCurve** profiles, int profileCount,
                                  QelSkillValue skill);

/// One profile along one guide, exact (extrusions and revolutions) on its line and circle arcs;
/// `positioningMode` as `QelCrvUnspecSweep::SetPositioningMode`.
QelCrvUnspecSweep* CreateCanonicCrvUnspecSweep(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                               QelFrFCompositeCurve* profile, int positioningMode,
                                               QelSkillValue skill);
/// A copy of `source`, which must have built its moving frame.
QelCrvUnspecSweep* CreateCrvUnspecSweep(QelCrvUnspecSweep* source, QelSkillValue skill);
/// One profile along one guide, marched everywhere (canonic mode 0).
QelCrvUnspecSweep* CreateCrvUnspecSweep(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                        QelFrFCompositeCurve* profile, int positioningMode,
                                        QelSkillValue skill);

}  // namespace galvorn
