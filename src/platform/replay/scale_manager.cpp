/*
 * Directs reading either to the factory that the objects came from or to its scaled twin, and
 * finds the image of an object in that twin. Equal pointers to both factories mean that nothing is
 * scaled, which is the state that SetFactory leaves and ApplyScale may change. The derived manager
 * also multiplies vectors and surface limits by the ratio as they are read. It is tied to an
 * operator's extension by a pointer on each side, and both are cleared together.
 */
#include "galvorn/platform/replay/scale_manager.h"

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/operator.h"
#include "platform/replay/kinds/kind_data.h"
#include "platform/replay/replay_factories.h"

namespace galvorn {

QelVyrZmtScaleManager::~QelVyrZmtScaleManager() = default;

void QelVyrZmtScaleManager::SetFactory(QelGeoFactory* factory) {
  _Original = factory;
  _Scaled = factory;
  _Ratio = 1.0;
}

std::unique_ptr<QelError> QelVyrZmtScaleManager::ApplyScale() {
  // Going back to the unscaled state first means that an error, or nothing to scale by, does not
  // leave the twin of an earlier call in place.
  SetFactory(_Original);
  ReplayFactory* factory = ReplayFactories::Find(_Original);
  try {
    // Null is returned here as well as after a successful scaling, so the result tells a caller
    // about errors only.
    if (!factory || !factory->Scale()) return nullptr;
  } catch (const QelError& error) {
    return error.Clone();
  }
  _Scaled = factory->GetScaled();
  _Ratio = factory->GetRatio();
  return nullptr;
}

QelGeometry* QelVyrZmtScaleManager::FindObjectFromTag(unsigned tag) const {
  if (_Scaled == _Original) return _Original ? _Original->FindObjectFromTag(tag) : nullptr;
  const ReplayFactory* factory = ReplayFactories::Find(_Original);
  return factory ? factory->FindImage(tag) : nullptr;
}

QelGeometry* QelVyrZmtScaleManager::ReadImage(const QelGeometry* object) const {
  if (!object) return nullptr;
  // When nothing is scaled an object stands for itself, whichever factory it is from. Otherwise an
  // image is returned as it is, an original is looked up by its tag, and an object of a third
  // factory gives null.
  if (_Scaled == _Original || object->GetFactory() == _Scaled)
    return const_cast<QelGeometry*>(object);
  return object->GetFactory() == _Original ? FindObjectFromTag(object->GetPersistentTag())
                                           : nullptr;
}

QelVyrZmtScaleManager* QelPGMCreateZmtScaleManager() { return new QelVyrZmtScaleManager; }

QelGeoZmtScaleManager::QelGeoZmtScaleManager(QelGeoFactory* factory) { SetFactory(factory); }

QelGeoZmtScaleManager::~QelGeoZmtScaleManager() { Detach(); }

QelMathVector2D QelGeoZmtScaleManager::ReadVector2D(QelVyrStream& stream) const {
  return stream.ReadVector2D() * GetScaleRatio();
}

QelSurLimits QelGeoZmtScaleManager::ReadSurLimits(QelVyrStream& stream,
                                                  const QelSurface* scaledSurface) const {
  return kinds::Scaled(stream.ReadSurLimits(scaledSurface), GetScaleRatio());
}

void QelGeoZmtScaleManager::SetScaleManager(QelVyrOperator* op, QelGeoZmtScaleManager* manager) {
  // Setting the manager that is already there must stop here, or the next line would delete the
  // very object being set.
  if (!op || manager == GetScaleManager(op)) return;
  // The destructor detaches the old manager, so the extension's pointer is null again and a null
  // `manager` needs no more work.
  delete GetScaleManager(op);
  if (!manager) return;
  // A manager that served another operator lets go of it first, so that two extensions never point
  // to it.
  manager->Detach();
  manager->_Holder = op->RequireExtensible();
  manager->_Holder->_ScaleManager = manager;
}

QelGeoZmtScaleManager* QelGeoZmtScaleManager::GetScaleManager(const QelVyrOperator* op) {
  return op && op->GetExtension() ? op->GetExtension()->_ScaleManager : nullptr;
}

void QelGeoZmtScaleManager::Detach() {
  if (_Holder) std::exchange(_Holder, nullptr)->_ScaleManager = nullptr;
}

}  // namespace galvorn
