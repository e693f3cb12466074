#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/topology_call_backs.h"
#include "galvorn/platform/base/diagnosis.h"

namespace galvorn {

/// The library's own topology call-backs, which free-form code obtains through
/// `CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks` when the caller registered none.
///
/// Bodies are made in the given factory and belong to it. Warnings are kept as diagnoses until
/// they are cleared. Objects that attach themselves keep the call-backs alive: when the creator
/// is asked to remove them while owners remain, the last one to detach deletes them.
class QelDefaultTopologyCallBacks : public QelFrFTopologyCallBacks {
 public:
  QelDefaultTopologyCallBacks() = default;
  QelDefaultTopologyCallBacks(const QelDefaultTopologyCallBacks&) = delete;
  QelDefaultTopologyCallBacks& operator=(const QelDefaultTopologyCallBacks&) = delete;

  /// Owners keep the call-backs alive after their removal, until the last one detaches.
  void AttachObject(const void* owner) override;
  void DetachObject(const void* owner) override;

  /// A `QelTopOpInError` of "QelTopologicalOperators" with one diagnosis of the same message,
  /// located on the bodies of the two lists. Curves and surfaces in them are first given a body.
  std::unique_ptr<QelError> CreateError(const QelString& messageId, QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        const QelListPtrQelGeometry& first,
                                        const QelListPtrQelGeometry& second) override;

  /// A wire with one edge per curve of the chain.
  void CreateBodyFromCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFCompositeCurve* chain, QelBody*& body) override;
  /// A face over the surface's limits; a bound that reaches the model size is cut at 100 times the
  /// scale.
  void CreateBodyFromSurface(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelSurface* surface, QelBody*& body) override;
  /// The edges of the body's wires, in order, as one chain; null for a body without wire.
  QelFrFCompositeCurve* CreateCurveFromBody(QelTopData* data, QelBody* body) override;
  /// The name, followed by the rank when it is positive.
  void SetBodyName(QelBody* body, const char* name, int rank = 0) override;
  /// 0 when the bodies agree within the tolerance (0: the resolution), by `QelCompareBodies` at the
  /// level of the configuration.
  int CompareBodies(QelSoftwareConfiguration* configuration, QelBody* first, QelBody* second,
                    double tolerance = 0.0) override;
  /// Keeps a copy; null is ignored.
  void AddDiagnosis(const QelVyrDiagnosis* diagnosis) override;
  /// A `QelFaceLocalizer2DFrom3D`, or null when no face is given.
  QelLocalizer2DFrom3D* CreateLocalizer(QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        const QelList<QelFace*>& faces,
                                        const QelList<QelPCurve*>& pCurves) override;

  /// The warnings received so far.
  const std::vector<QelVyrDiagnosis>& GetDiagnoses() const { return _Diagnoses; }
  void ClearDiagnoses() { _Diagnoses.clear(); }

  /// The creator's removal: deletes at once without owners, else at the last detach.
  void RemoveWhenFree();

 private:
  QelBody* BodyOf(QelGeometry* geometry, QelGeoFactory* factory,
                  QelSoftwareConfiguration* configuration);
  QelList<QelBody*> BodiesOf(const QelListPtrQelGeometry& geometries, QelGeoFactory* factory,
                             QelSoftwareConfiguration* configuration);

  std::vector<const void*> _Owners;
  std::vector<QelVyrDiagnosis> _Diagnoses;
  bool _Removed = false;
};

/// The creator of the default call-backs: makes them into a null pointer, otherwise removes those
/// it points to and clears it.
QelFrFTopologyCallBacks* QelCreateOrRemoveDefaultTopologyCallBacks(
    QelFrFTopologyCallBacks** callBacks);

/// Registers that creator; exported as the loading hook of the topological library.
extern "C" void QelAdvancedTopologicalOpeDummy();

}  // namespace galvorn
