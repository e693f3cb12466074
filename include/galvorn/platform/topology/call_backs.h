#pragma once

#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/geometry.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// What a geometric operator may ask of topology without depending on it. Its users never own it.
class QelTopologyCallBacks {
 public:
  virtual ~QelTopologyCallBacks() = default;

  /// An object starts or stops using the call-backs. The pointer is opaque, and `DetachObject` may
  /// come from a destructor.
  virtual void AttachObject(const void* owner) = 0;
  virtual void DetachObject(const void* owner) = 0;

  /// An error with that message, located on two lists of geometry. It is not raised, and may be
  /// null.
  virtual std::unique_ptr<QelError> CreateError(const QelString& messageId, QelGeoFactory* factory,
                                                QelSoftwareConfiguration* configuration,
                                                const QelListPtrQelGeometry& first,
                                                const QelListPtrQelGeometry& second) = 0;
};

}  // namespace galvorn
