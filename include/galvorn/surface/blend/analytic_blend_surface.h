#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/surface/blend/blend_surface.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;

/// One NURBS patch made directly from pole rows: between two free curves (ruled), between a free
/// curve and a curve on a NURBS or planar support, or between two such curves with position,
/// tangency or curvature to the supports; from one curve on a support, an analytic extension of
/// that support beyond it.
///
/// Sides are 1 and 2; any other side changes nothing. `SetDefaultConfiguration` answers the two
/// curve orientations, then the two support orientations. The surfaces are made in the factory
/// and stay there; a later run updates them in place.
class QelAnalyticBlendSurface : public QelBlendSurface {
  QEL_DECLARE_CLASS(QelAnalyticBlendSurface, QelBlendSurface);

 public:
  ~QelAnalyticBlendSurface() override = default;

  /// Replaces curve 1 or 2 and prepares its support again.
  virtual void SetCurve(int side, const QelCurve* curve) = 0;
  /// Limits that are unset or not finite raise `QelFrFOpeInputError` 0x20008 and change nothing.
  virtual void SetLimits(int side, const QelCrvLimits& limits) = 0;
  /// 1 (the default): tangent rows at a circle-like length, each column its own, which keeps
  /// tangency to the supports within the model's angle resolution only: where the lengths spread
  /// so far that a border would leave it by more than half of it (sampled in every knot span),
  /// they are drawn towards their mean until none does, at configurations of
  /// `QelVyrVersionLevel_AnalyticBlend_TangentRowsKeepTangency` and above. 0: the support's own
  /// pole spacing up to one common factor, which keeps it exactly. Curvature is kept exactly in
  /// both. On a rational support the rows are continued with their weights, in homogeneous
  /// coordinates; where the support's weights fall so steeply towards the curve that the rows'
  /// weights would not stay positive, the curvature row is lifted by a multiple of the border
  /// pole, which keeps the curvature across, at configurations of
  /// `QelVyrVersionLevel_AnalyticBlend_RationalCurvatureRowLifted` and above; below it such a
  /// blend is refused (0x20008 "GeoBlendContinuity"). From
  /// `QelVyrVersionLevel_AnalyticBlend_RationalRowsLeastScaling` on, the common factor is the
  /// least that the tangent row's weights need and the curvature row alone is lifted; before it a
  /// factor that lifted both could grow so large that the curvature across missed by some times
  /// what is allowed. From `QelVyrVersionLevel_AnalyticBlend_RationalRowsAboutFirstPole` on, those
  /// rows are counted from the side's first border pole, and a rational side's curvature row is
  /// shifted along its leg in units of the model's scale, so that far from the origin and at any
  /// scale the curvature across keeps to what the rounding of the result's poles leaves.
  virtual void SetTangentLengthMode(int mode) = 0;
  /// 1 also gives the supports trimmed at the curves; 0 not; other values are ignored.
  virtual void SetTrimmedSurfacesOutput(int output) = 0;
  /// None raises 0x20001.
  virtual QelNurbsSurface* GetFirstTrimmedSurface() = 0;
  virtual QelNurbsSurface* GetSecondTrimmedSurface() = 0;

 protected:
  QelAnalyticBlendSurface() = default;
};

/// The analytic blend between `curve1` and `curve2` (may be null for an extension). Bad input
/// raises `QelFrFOpeInputError`: 0x20003 ("QelAnalyticBlendSurface" and "QelGeoFactory" or
/// "QelCurve"), 0x20004 for a support neither NURBS nor plane, 0x2000c for a curve on a plane that
/// is not a p-line, 0x20002 for a failed creation, 0x20008 for limits of a given curve that are
/// unset or not finite. Runs at once with `QelSkillBasic`.
QelAnalyticBlendSurface* CreateAnalyticBlendSurface(QelGeoFactory* factory, const QelCurve* curve1,
                                                    const QelCrvLimits& limits1,
                                                    const QelCurve* curve2,
                                                    const QelCrvLimits& limits2,
                                                    QelSkillValue skill);
/// The same with a configuration; never run here.
QelAnalyticBlendSurface* QelCreateAnalyticBlendSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve1,
    const QelCrvLimits& limits1, const QelCurve* curve2, const QelCrvLimits& limits2);

/// Deletes the operator and nulls the pointer.
void Remove(QelAnalyticBlendSurface*& blend);

}  // namespace galvorn
