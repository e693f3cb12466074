#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelMathAxis;
class QelSoftwareConfiguration;

/// Deforms NURBS curves and surfaces in place from a reference object to a target object of the
/// same kind. Other geometries are left alone, and make the result 0.
class QelGlobalDeformation : public QelVyrVirtual {
 public:
  /// Deforms every geometry in turn, each even after a failure of another.
  virtual void Run() = 0;
  /// 1 when the last `Run` deformed every geometry. A geometry counts as deformed when the frames
  /// carried at least one of its samples: the samples they cannot carry (beyond a spine's end
  /// planes, say) stay where they were and the refit bends the geometry between them and the
  /// carried ones. `GetUndeformedSampleCount` tells how many there were.
  virtual int GetResult() const = 0;
  /// The samples that the last `Run` left where they were, over every geometry; 0 when each
  /// geometry was carried whole, and before the first `Run`. With a count above 0, a result of 1
  /// means that some geometry was carried only in part and may lie far from its target, even
  /// near the samples that were carried.
  virtual int GetUndeformedSampleCount() const = 0;
  /// The behaviour level of the runs to come (null is level 0, the oldest). Both frames and
  /// every deformer are made again at that level, so the next `Run` samples the geometries as
  /// they are then. Create with `QelSkillAdvanced` and set it before the first `Run`: the basic
  /// skill has already run at level 0 when the creator returns.
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) = 0;
};

// The factories: the caller owns and deletes the operator. The basic skill runs it at once. With
// one guide surface the deformation is measured from it; with keep, it fades out towards it (the
// frame's own base is then the second guide). With two guides a point keeps its relative height
// between them; keep fades the deformation out towards the first. Any other number of guides
// gives no guide. Every form exists for geometries given as `QelGeometry` and as
// `QelNurbsSurface`. None takes a configuration: the operator runs at the oldest behaviour level
// until `SetSoftwareConfiguration` gives it another.

/// Axis system to axis system. When a geometry fails, all come back as they were.
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelMathAxis* reference,
                                                 const QelMathAxis* target, int geometryCount,
                                                 QelGeometry** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelMathAxis* reference,
                                                 const QelMathAxis* target, int geometryCount,
                                                 QelNurbsSurface** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelMathAxis* reference,
                                                 const QelMathAxis* target, int guideCount,
                                                 QelNurbsSurface** guides, int geometryCount,
                                                 QelGeometry** geometries, int keep,
                                                 QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelMathAxis* reference,
                                                 const QelMathAxis* target, int guideCount,
                                                 QelNurbsSurface** guides, int geometryCount,
                                                 QelNurbsSurface** geometries, int keep,
                                                 QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelMathAxis* reference,
                                                 const QelMathAxis* target, int guideCount,
                                                 QelNurbsSurface** guides, int geometryCount,
                                                 QelGeometry** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelMathAxis* reference,
                                                 const QelMathAxis* target, int guideCount,
                                                 QelNurbsSurface** guides, int geometryCount,
                                                 QelNurbsSurface** geometries, QelSkillValue skill);

/// Surface to surface. When a geometry fails, `Run` raises `QelGeoOpInError`
/// "GeoOpInNoProjectionForGlobalDeformation_ERR_3600"; the geometries before it stay deformed.
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsSurface* reference,
                                                 const QelNurbsSurface* target, int geometryCount,
                                                 QelGeometry** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsSurface* reference,
                                                 const QelNurbsSurface* target, int geometryCount,
                                                 QelNurbsSurface** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsSurface* reference,
                                                 const QelNurbsSurface* target, int guideCount,
                                                 QelNurbsSurface** guides, int geometryCount,
                                                 QelGeometry** geometries, int keep,
                                                 QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsSurface* reference,
                                                 const QelNurbsSurface* target, int guideCount,
                                                 QelNurbsSurface** guides, int geometryCount,
                                                 QelNurbsSurface** geometries, int keep,
                                                 QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsSurface* reference,
                                                 const QelNurbsSurface* target, int guideCount,
                                                 QelNurbsSurface** guides, int geometryCount,
                                                 QelGeometry** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsSurface* reference,
                                                 const QelNurbsSurface* target, int guideCount,
                                                 QelNurbsSurface** guides, int geometryCount,
                                                 QelNurbsSurface** geometries, QelSkillValue skill);

/// A curve family along a spine and a direction curve (mode 1, 1000 intervals) to another of as
/// many curves.
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,
    const QelNurbsCurve* referenceDirection, int curveCount, QelNurbsCurve** referenceFamily,
    const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,
    QelNurbsCurve** targetFamily, int geometryCount, QelGeometry** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,
    const QelNurbsCurve* referenceDirection, int curveCount, QelNurbsCurve** referenceFamily,
    const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,
    QelNurbsCurve** targetFamily, int guideCount, QelNurbsSurface** guides, int geometryCount,
    QelGeometry** geometries, int keep, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,
    const QelNurbsCurve* referenceDirection, int curveCount, QelNurbsCurve** referenceFamily,
    const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,
    QelNurbsCurve** targetFamily, int guideCount, QelNurbsSurface** guides, int geometryCount,
    QelGeometry** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsCurve* referenceSpine,
                                                 const QelNurbsCurve* referenceDirection,
                                                 int curveCount, QelNurbsCurve** referenceFamily,
                                                 const QelNurbsCurve* targetSpine,
                                                 const QelNurbsCurve* targetDirection,
                                                 QelNurbsCurve** targetFamily, int geometryCount,
                                                 QelNurbsSurface** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,
    const QelNurbsCurve* referenceDirection, int curveCount, QelNurbsCurve** referenceFamily,
    const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,
    QelNurbsCurve** targetFamily, int guideCount, QelNurbsSurface** guides, int geometryCount,
    QelNurbsSurface** geometries, int keep, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,
    const QelNurbsCurve* referenceDirection, int curveCount, QelNurbsCurve** referenceFamily,
    const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,
    QelNurbsCurve** targetFamily, int guideCount, QelNurbsSurface** guides, int geometryCount,
    QelNurbsSurface** geometries, QelSkillValue skill);

/// Curve on surface to curve on surface.
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsCurve* referenceCurve,
                                                 const QelNurbsSurface* referenceSurface,
                                                 const QelNurbsCurve* targetCurve,
                                                 const QelNurbsSurface* targetSurface,
                                                 int geometryCount, QelGeometry** geometries,
                                                 QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(QelGeoFactory* factory,
                                                 const QelNurbsCurve* referenceCurve,
                                                 const QelNurbsSurface* referenceSurface,
                                                 const QelNurbsCurve* targetCurve,
                                                 const QelNurbsSurface* targetSurface,
                                                 int geometryCount, QelNurbsSurface** geometries,
                                                 QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceCurve,
    const QelNurbsSurface* referenceSurface, const QelNurbsCurve* targetCurve,
    const QelNurbsSurface* targetSurface, int guideCount, QelNurbsSurface** guides,
    int geometryCount, QelGeometry** geometries, int keep, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceCurve,
    const QelNurbsSurface* referenceSurface, const QelNurbsCurve* targetCurve,
    const QelNurbsSurface* targetSurface, int guideCount, QelNurbsSurface** guides,
    int geometryCount, QelNurbsSurface** geometries, int keep, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceCurve,
    const QelNurbsSurface* referenceSurface, const QelNurbsCurve* targetCurve,
    const QelNurbsSurface* targetSurface, int guideCount, QelNurbsSurface** guides,
    int geometryCount, QelGeometry** geometries, QelSkillValue skill);
QelGlobalDeformation* QelCreateGlobalDeformation(
    QelGeoFactory* factory, const QelNurbsCurve* referenceCurve,
    const QelNurbsSurface* referenceSurface, const QelNurbsCurve* targetCurve,
    const QelNurbsSurface* targetSurface, int guideCount, QelNurbsSurface** guides,
    int geometryCount, QelNurbsSurface** geometries, QelSkillValue skill);

}  // namespace galvorn
