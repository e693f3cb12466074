#pragma once

#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelFrFCCvLimits;
class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelFrFCoupling;
class QelGeoFactory;
class QelGeometricBlendSurface;
class QelSoftwareConfiguration;

// The factories of the geometric blend. A null factory or curve raises `QelFrFOpeInputError`
// 0x20003 with "QelGeometricBlendSurface" and "QelGeoFactory" (curves given) or "QelCompCurve";
// a failed creation raises 0x20002. With `QelSkillBasic` the blend is run at once. The caller
// deletes the result with `Remove`.

/// A blend between two curves; `preciseFlag` is handed to the imposed-points coupling.
QelGeometricBlendSurface* CreateGeometricBlendSurface(QelGeoFactory* factory,
                                                      QelSoftwareConfiguration* configuration,
                                                      int preciseFlag, QelFrFCompositeCurve* curve1,
                                                      QelFrFCompositeCurve* curve2,
                                                      QelSkillValue skill);
/// A blend between `curves[0]` and `curves[1]` within `limits` (one a curve, copied; null: whole
/// curves), each curve parametrised by its mapping (null, or a null entry: the coupling makes its
/// own for both curves). The mappings are borrowed until the blend is removed: its coupling reads
/// them, and `SetCurve` couples a curve it keeps through its mapping again. `SetCurve` keeps the
/// limits of a curve it keeps and takes the new curve whole.
QelGeometricBlendSurface* CreateGeometricBlendSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelFrFCompositeCurve* const curves[2], const QelFrFCCvLimits* limits,
    const QelFrFCompositeCurveMapping* const mappings[2], QelSkillValue skill);
QelGeometricBlendSurface* CreateGeometricBlendSurface(QelGeoFactory* factory,
                                                      QelSoftwareConfiguration* configuration,
                                                      QelFrFCompositeCurve* curve1,
                                                      QelFrFCompositeCurve* curve2,
                                                      QelSkillValue skill);
/// An extension of the curve's support beyond the curve, tangent to it. `limits` and `mapping`
/// are accepted and not used: the whole curve is extended. It leaves the curve along T x N (T the
/// curve's tangent, N the support's normal) at support orientation 1, which
/// `SetDefaultConfiguration` keeps; on the other side at -1. Which of the two is outside the
/// support is the caller's to say: `ComputeSideOrientation` tells where a point lies.
QelGeometricBlendSurface* CreateGeometricExtrapolSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* curve,
    const QelFrFCCvLimits* limits, const QelFrFCompositeCurveMapping* mapping, QelSkillValue skill);
/// A blend whose curves are coupled by parameter, both orientations 1.
QelGeometricBlendSurface* CreateGeometricFilletBlendSurface(QelGeoFactory* factory,
                                                            QelSoftwareConfiguration* configuration,
                                                            QelFrFCompositeCurve* curve1,
                                                            QelFrFCompositeCurve* curve2,
                                                            QelSkillValue skill);
/// A blend over the caller's coupling (null: an imposed-points coupling the operator owns), one
/// multiform as result; never run here.
QelGeometricBlendSurface* CreateGeometricBlextMultiForm(QelGeoFactory* factory,
                                                        QelSoftwareConfiguration* configuration,
                                                        int nbCurves,
                                                        const QelFrFCompositeCurve** curves,
                                                        QelFrFCoupling* coupling);
/// The same with surfaces as results.
QelGeometricBlendSurface* CreateGeometricBlextSurface(QelGeoFactory* factory,
                                                      QelSoftwareConfiguration* configuration,
                                                      int nbCurves,
                                                      const QelFrFCompositeCurve** curves,
                                                      QelFrFCoupling* coupling);

}  // namespace galvorn
