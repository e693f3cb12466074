#pragma once

#include <memory>

#include "galvorn/extrusion/extruder_by_matrix.h"
#include "galvorn/extrusion/surface_makers.h"

namespace galvorn {

/// The extruder that turns profile geometry about an axis, over the angles that each center arc
/// covers. A center is an arc centred on the axis: this is not checked. From
/// `QelVyrVersionLevel_Extrude_RevolutionSense` the axis is taken right-handed and a center that
/// turns clockwise about it is followed about the axis turned over; below it every center was taken
/// counter-clockwise (a clockwise one gave a whole turn) and a left-handed axis turned the tops
/// against the angles of its centers.
class QelExtruderByCircle : public QelExtruderByMatrix {
  QEL_DECLARE_CLASS(QelExtruderByCircle, QelExtruderByMatrix);

 public:
  /// An axis that is not finite, or whose origin lies past the model size, raises
  /// `QelGeometricObjectsInputError` 0x20008 "Axis".
  QelExtruderByCircle(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelMathAxis& axis);
  ~QelExtruderByCircle() override;

  bool ShareCenterGeometry() const override { return true; }
  void FilterExistingSurfaces() override {}
  void CreateParallelSurfaces(QelListPtrQelEdgeCurve& profiles,
                              QelListPtrQelCrvLimits& profileLimits,
                              QelListPtrQelEdgeCurve& centers,
                              QelListPtrQelCrvLimits& centerLimits) override;
  void CreateParallelCurves(QelListPtrQelPoint& points, QelListPtrQelEdgeCurve& centers,
                            QelListPtrQelCrvLimits& centerLimits) override;
  void CreateParallelPCurves(QelListPtrQelPointOnEdgeCurve& points, QelEdgeCurve* center,
                             QelCrvLimits* centerLimits, QelSurface* support) override;
  /// W x (P - O), normalised. From `QelVyrVersionLevel_Extrude_RevolutionSense` W is that of the
  /// axis the center is followed about, so that the direction is the way the center runs; below
  /// it, and without a center, W is the axis's own.
  void GetDeriv(const QelSurface* surface, const QelSurParam& param, const QelEdgeCurve* center,
                QelMathDirection& direction) override;

  /// The axis as the extruder takes it: from `QelVyrVersionLevel_Extrude_RevolutionSense`
  /// right-handed, with W turned over when the given one ran against U x V.
  const QelMathAxis& GetAxis() const { return _Axis; }

 private:
  /// The rotation about the axis by the angle of the point.
  void GetTransformation(QelPoint* point, QelMathTransformation& transformation) override;

  /// The axis about which the geometry along this center turns the way the center runs.
  QelMathAxis AxisOf(const QelCurve* center, const QelCrvLimits& centerLimits) const;

  bool _FollowsCenters;  ///< the behaviour level reaches QelVyrVersionLevel_Extrude_RevolutionSense
  QelMathAxis _Axis;
  QelMathLine _AxisLine;
  QelSoftwareConfiguration* _OwnConfiguration;
  std::unique_ptr<QelExtruderByCircleSubClass> _Maker;
};

}  // namespace galvorn
