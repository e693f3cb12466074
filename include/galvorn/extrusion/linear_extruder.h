#pragma once

#include <memory>

#include "galvorn/extrusion/extruder_by_matrix.h"
#include "galvorn/extrusion/surface_makers.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

/// The extruder that translates profile geometry along straight centers. The profile stands at
/// the origin, which must lie on the line of each center: tops move by P - origin, sides only
/// along the center's direction. This is not checked.
class QelExtruderByLine : public QelExtruderByMatrix {
  QEL_DECLARE_CLASS(QelExtruderByLine, QelExtruderByMatrix);

 public:
  /// An origin that is not finite, or lies past the model size, raises
  /// `QelGeometricObjectsInputError` 0x20008 "Point".
  QelExtruderByLine(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                    const QelMathPoint& origin);
  ~QelExtruderByLine() override;

  bool ShareCenterGeometry() const override { return true; }
  void FilterExistingSurfaces() override {}
  void CreateParallelSurfaces(QelListPtrQelEdgeCurve& profiles,
                              QelListPtrQelCrvLimits& profileLimits,
                              QelListPtrQelEdgeCurve& centers,
                              QelListPtrQelCrvLimits& centerLimits) override;
  void CreateParallelCurves(QelListPtrQelPoint& points, QelListPtrQelEdgeCurve& centers,
                            QelListPtrQelCrvLimits& centerLimits) override;
  void CreateParallelPCurves(QelListPtrQelPointOnEdgeCurve& points, QelEdgeCurve* center,
                             QelCrvLimits* centerLimits, QelSurface* surface) override;
  /// The direction of the center, the same everywhere.
  void GetDeriv(const QelSurface* surface, const QelSurParam& param, const QelEdgeCurve* center,
                QelMathDirection& direction) override;

  const QelMathPoint& GetOrigin() const { return _Origin; }

 private:
  /// The translation by P - origin.
  void GetTransformation(QelPoint* point, QelMathTransformation& transformation) override;
  /// The unit direction of a straight center and the offsets low <= high of its ends. A center
  /// that is no line raises `QelGeometricObjectsInputError` 0x2000e "QelCurve *Center".
  void GetParams(const QelEdgeCurve* center, const QelCrvLimits& limits,
                 QelMathDirection& direction, double& low, double& high);
  void GetParams(QelPointOnEdgeCurve* point, QelMathVector& offset);

  std::unique_ptr<QelExtruderByLineSubClass> _Maker;
  QelMathPoint _Origin;
  QelSoftwareConfiguration* _OwnConfiguration;
};

}  // namespace galvorn
