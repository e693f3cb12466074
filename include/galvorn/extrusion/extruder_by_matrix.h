#pragma once

#include <memory>
#include <vector>

#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/math/transformation.h"

namespace galvorn {

class QelTransfoManager;

/// The extruders that move the whole profile rigidly to each center point: what lies at a center
/// point is the image of profile geometry under that point's transformation, made by one
/// transformation manager per point.
class QelExtruderByMatrix : public QelExtruder {
  QEL_DECLARE_CLASS(QelExtruderByMatrix, QelExtruder);

 public:
  QelExtruderByMatrix(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  /// Deletes the managers and removes the intermediate curves from the factory.
  ~QelExtruderByMatrix() override;

  void CreateTopSurfaces(QelListPtrQelSurface& surfaces, QelListPtrQelMacroPoint& points) override;
  void CreatePCurvesOnTop(QelListPtrQelPCurve& pcurves, QelListPtrQelCrvLimits& limits,
                          QelListPtrQelSurface& surfaces, QelListPtrQelMacroPoint& points) override;
  void CreatePointOnSurface(QelExtrudedPoint* point, QelPointOnSurface* pointOnSurface,
                            QelMacroPoint* macroPoint, QelSurface* surface) override;
  /// The profile edge moved to each center point, as a p-curve on the parallel surface, which must
  /// lie on a plane (else `QelGeometricObjectsInternalError` 0x20002 "Extruded Plane").
  void CreateMeridianPCurves(QelEdgeCurve* edge, QelCrvLimits* limits,
                             QelListPtrQelPointOnEdgeCurve& points, QelSurface* surface) override;
  void SetResult(int i, int j, QelGeometry* result) override {
    QelExtruder::SetResult(i, j, result);
  }

  /// A counted clone of the geometry; the caller keeps the geometry and decides about the clone.
  /// Writes one line on the standard output when a clone is made.
  static void DebugCloneAndCount(QelGeoFactory* factory, QelGeometry* geometry,
                                 QelGeometry*& clone);

 protected:
  /// The transformation that carries the profile to the point.
  virtual void GetTransformation(QelPoint* point, QelMathTransformation& transformation) = 0;

 private:
  QelTransfoManager* GetTransfoManager(QelPoint* point, QelMathTransformation& transformation);
  void AddCurveToDelete(QelCurve* curve);
  void RemoveCurvesToDelete();
  QelPCurve* ProjectOnPlane(QelCurve* image, const QelCrvLimits& imageLimits, QelSurface* plane,
                            QelSetOfCrvParams& limitParams);

  QelListPtrQelPoint _Points;
  /// Parallel to the points; a macro point's points share its manager. Owned.
  QelListPtrVyrVoid _Managers;
  std::vector<std::unique_ptr<QelTransfoManager>> _OwnedManagers;
  /// Indexes the points, so that finding a manager is not a scan.
  QelVyrHashTable<QelPoint> _PointIndex;
  QelListPtrQelCurve _CurvesToDelete;
};

}  // namespace galvorn
