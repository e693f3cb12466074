#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/sweep/input/implicit_profile.h"  // QelFrFImplicitProfileType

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
//
// A sweep cuts its surfaces at the joints of its spine (or of the guide its frame follows), so
// every guide needs as many curves as the spine: `Run` refuses a guide of another count with
// `QelGeoOpIntError` "GeoOpIntSweepInvalidError_ERR_3500". Split such a guide at the points facing
// the spine's joints first.
//
// None takes a configuration, so `QelSkillBasic` runs the sweep at the oldest behaviour level. For
// the newest, create it with `QelSkillAdvanced`, then call
// `SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()))` and `Run()`.

/// A copy of `source`, which must have built its moving frame; it runs at the source's level.
QelBiRailSweep* CreateBiRailSweep(QelBiRailSweep* source, QelSkillValue skill);
/// One profile between `guides[0]` and `guides[1]`; `positioningMode` as
/// `QelBiRailSweep::SetPositioningMode`, a mode outside 0 to 5 raising `QelFrFOpeInputError`
/// 0x20008 before anything is made. A profile that uses a curve twice in a row is packed into
/// a chain the operator owns. The sections lie in planes normal to guide 1, or run from rail end to
/// rail end where those planes miss the rails' ends: `QelBiRailSweep` says which, and how to ask
/// for the second kind.
/// Newest level: `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
QelBiRailSweep* CreateBiRailSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  QelFrFCompositeCurve* profile, int positioningMode,
                                  QelSkillValue skill);
/// The same with positioning mode 1.
/// Newest level: `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
QelBiRailSweep* CreateBiRailSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  QelFrFCompositeCurve* profile, QelSkillValue skill);

/// A copy of `source`, which must have built its moving frame; it runs at the source's level.
QelCanonicProfileSweep* CreateCanonicProfileSweep(QelCanonicProfileSweep* source,
                                                  QelSkillValue skill);
/// An implicit profile of `profileType`, a `QelFrFImplicitProfileType`, along `spine`, with its
/// guides, centre curve, side curve, reference geometries, extra geometry and constraint geometry
/// (any may be null).
/// Newest level: `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
QelCanonicProfileSweep* CreateCanonicProfileSweep(
    QelGeoFactory* factory, QelFrFCompositeCurve* spine, int profileType,
    QelFrFCompositeCurve** guides, int guideCount, QelFrFCompositeCurve* centerCurve,
    QelFrFCompositeCurve* sideCurve, QelGeometry** referenceGeometries, int referenceCount,
    QelGeometry* extraGeometry, QelGeometry* constraintGeometry, QelSkillValue skill);
/// An implicit profile of `profileType` along `spine` with its guides only.
/// Newest level: `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
QelCanonicProfileSweep* CreateCanonicProfileSweep(QelGeoFactory* factory,
                                                  QelFrFCompositeCurve* spine, int profileType,
                                                  QelFrFCompositeCurve** guides, int guideCount,
                                                  QelSkillValue skill);

/// A copy of `source`, which must have built its moving frame; it runs at the source's level.
QelCrvCrvSweep* CreateCrvCrvSweep(QelCrvCrvSweep* source, QelSkillValue skill);
/// Profiles along guides. Only the factory is checked here; the arrays may be null.
/// Newest level: `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
QelCrvCrvSweep* CreateCrvCrvSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  int guideCount, QelFrFCompositeCurve** profiles, int profileCount,
                                  QelSkillValue skill);

/// One profile along one guide, exact (extrusions and revolutions) on its line and circle arcs;
/// `positioningMode` as `QelCrvUnspecSweep::SetPositioningMode`, a mode outside 0 to 4 raising
/// `QelFrFOpeInputError` 0x20008 before anything is made.
/// Newest level: `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
QelCrvUnspecSweep* CreateCanonicCrvUnspecSweep(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                               QelFrFCompositeCurve* profile, int positioningMode,
                                               QelSkillValue skill);
/// A copy of `source`, which must have built its moving frame; it runs at the source's level.
QelCrvUnspecSweep* CreateCrvUnspecSweep(QelCrvUnspecSweep* source, QelSkillValue skill);
/// One profile along one guide, marched everywhere (canonic mode 0).
/// Newest level: `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
QelCrvUnspecSweep* CreateCrvUnspecSweep(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                        QelFrFCompositeCurve* profile, int positioningMode,
                                        QelSkillValue skill);

}  // namespace galvorn
