/*
 * Stands in for the topology call-backs in tests that ask which objects attach themselves:
 * attaching and detaching edit one public list, and the remaining operations do nothing or return
 * null or 0.
 */
#pragma once

#include <memory>

#include "galvorn/core/topology_call_backs.h"
#include "galvorn/platform/base/error.h"

namespace galvorn {

/// Call-backs that list the objects attached to them, and provide nothing else.
class RecordingCallBacks : public QelFrFTopologyCallBacks {
 public:
  // Entries are bare addresses, kept for comparison; this class neither dereferences nor owns
  // them.
  QelList<const void*> attached;

  /// Whether the object is attached now.
  bool Holds(const QelFrFObject& object) const {
    // `Locate` answers 0 for an address that is not listed. The address compared is that of the
    // `QelFrFObject` part, so an owner attached under the address of another of its bases would
    // not be found.
    return attached.Locate(static_cast<const void*>(&object)) != 0;
  }

  void AttachObject(const void* owner) override { attached.Append(owner); }
  void DetachObject(const void* owner) override { attached.RemoveValue(owner); }
  std::unique_ptr<QelError> CreateError(const QelString&, QelGeoFactory*, QelSoftwareConfiguration*,
                                        const QelListPtrQelGeometry&,
                                        const QelListPtrQelGeometry&) override {
    return nullptr;
  }
  // The body reference is left as it came, so a caller must set it before the call if it reads it
  // afterwards.
  void CreateBodyFromCurve(QelGeoFactory*, QelSoftwareConfiguration*, QelFrFCompositeCurve*,
                           QelBody*&) override {}
  void CreateBodyFromSurface(QelGeoFactory*, QelSoftwareConfiguration*, QelSurface*,
                             QelBody*&) override {}
  QelFrFCompositeCurve* CreateCurveFromBody(QelTopData*, QelBody*) override { return nullptr; }
  void SetBodyName(QelBody*, const char*, int) override {}
  int CompareBodies(QelSoftwareConfiguration*, QelBody*, QelBody*, double) override { return 0; }
  void AddDiagnosis(const QelVyrDiagnosis*) override {}
  QelLocalizer2DFrom3D* CreateLocalizer(QelGeoFactory*, QelSoftwareConfiguration*,
                                        const QelList<QelFace*>&,
                                        const QelList<QelPCurve*>&) override {
    return nullptr;
  }
};

}  // namespace galvorn
