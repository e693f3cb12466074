#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// The wall that leaves a curve of a surface along the normal of that surface.
///
/// It is the ruled surface C(t) - v N(t), within a hundredth of the resolution, with u in [0, 1]
/// affine in t and v from the start height to the end height. With this sign, the tangent of the
/// curve crossed with the normal of the wall is +N. A singular normal makes `Run` raise
/// `QelMathInputError`. Where the rims' values round coarser than that (some 6e-14 of their size),
/// they are within their rounding; and where the normal of a support far from the origin, rounded
/// at the size of its points, carries more noise to a tall rim, from
/// `QelVyrVersionLevel_PocketWall_RimsJudgedAboveNoise` the rim is within twice that noise, where
/// it was fitted arc after arc toward a cap of 10,000.
class QelBorderForPocketOffset : public QelAnalysisOperator {
 public:
  /// No mode changes the result.
  void SetMode(int /*mode*/) {}

  /// The surface that the last run made: one object, which the caller removes. Null before a run.
  virtual QelSurface* GetSurface() const = 0;
  /// The place of the wall, on v = 0, at a parameter of the contact curve.
  virtual QelSurParam GetSurParam(const QelCrvParam& contactParam) const = 0;
  /// The curve given at creation, and its limits.
  virtual QelPCurve* GetContactCurve(QelCrvLimits& limits) const = 0;
};

/// Creates the wall along a curve. The end height exceeds the start height, which is usually 0;
/// heights that do not rise, or are not finite, raise `QelMathInputError` 0x20008, and so, from
/// `QelVyrVersionLevel_PocketWall_HeightsWithinInfiniteLength`, does a height beyond the model's
/// infinite length, naming it ("start height", "end height") with its value and that bound. A wall
/// lower than the resolution is taken: its v is a length along the normal whatever the height, and
/// what its callers read, the place of the wall at a contact parameter and its rim at v = 0, does
/// not depend on the height. The normal multi-comb asks for heights 0 to 20 at every model scale,
/// which lie within the resolution from a scale of 2e4 on.
QelBorderForPocketOffset* QelCreateBorderForPocketOffset(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelPCurve* curve, const QelCrvLimits& limits, double startHeight, double endHeight,
    QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
