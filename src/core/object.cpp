#include "galvorn/core/object.h"

#include <atomic>

#include "galvorn/core/topology_call_backs.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn {
namespace {

struct ObjectCensus {
  std::atomic<bool> notesObjects =
      QelVyrDebugAvailable() && QelMathDebug::_stringGetEnv("VyrDebugCode77OnFrFVirtualObject");
  std::atomic<int> lastSerialNumber = 0;
};

ObjectCensus& Census() {
  static ObjectCensus census;
  return census;
}

}  // namespace

QelFrFObjectVirtual::QelFrFObjectVirtual() : _SerialNumber(++Census().lastSerialNumber) {
  if (Census().notesObjects) CreateVyrDummyObject(this, _SerialNumber);
}

QelFrFObjectVirtual::~QelFrFObjectVirtual() {
  if (Census().notesObjects && !_IsDummyProtected) DeleteVyrDummyObject(this);
}

void ForceDebugCode77OnFrFVirtualObject(int on) { Census().notesObjects = on != 0; }

const QelTolerance& QelToleranceOf(const QelGeoFactory* factory) {
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

QelFrFObject::QelFrFObject(QelGeoFactory* factory, QelSoftwareConfiguration* configuration) {
  Init(factory);
  QelFrFObject::SetSoftwareConfiguration(configuration);
}

QelFrFObject::QelFrFObject(QelSoftwareConfiguration* configuration)
    : QelFrFObject(nullptr, configuration) {}

QelFrFObject::QelFrFObject(const QelFrFObject* model, int minimumLevel) {
  Init(model ? model->_GeoFactory : nullptr);
  if (model) {
    QelFrFObject::SetSoftwareConfiguration(model->GetSoftwareConfiguration(), minimumLevel);
  }
}

QelFrFObject::QelFrFObject(const QelFrFObject& model)
    : QelFrFObject(model._GeoFactory, model.GetSoftwareConfiguration()) {
  SetFrFTopologyCallBacks(model._TopologyCallBacks);
}

QelFrFObject::~QelFrFObject() { SetFrFTopologyCallBacks(nullptr); }

void QelFrFObject::Init(QelGeoFactory* factory) {
  QelFrFObject::SetFactory(factory);
  _TopologyCallBacks = nullptr;
  _VyrLevel = 0;
}

QelSoftwareConfiguration* QelFrFObject::GetSoftwareConfiguration() const {
  return _ConfigurationHolder.GetSoftwareConfiguration();
}

void QelFrFObject::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration,
                                            int minimumLevel) {
  if (configuration && configuration->GetLevel() >= minimumLevel) {
    SetSoftwareConfiguration(configuration);
  }
}

void QelFrFObject::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _ConfigurationHolder.SetSoftwareConfiguration(configuration);
  _VyrLevel = _ConfigurationHolder.GetLevel();
}

void QelFrFObject::SetFactory(QelGeoFactory* factory) {
  _GeoFactory = factory;
  _Tolerance = &QelToleranceOf(factory);
}

int QelFrFObject::GetVyrLevel() const { return _VyrLevel; }

QelGeoFactory* QelFrFObject::GetFactory(int silent) const {
  if (!_GeoFactory && !silent) QelVyrnull();
  return _GeoFactory;
}

void QelFrFObject::SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) {
  if (callBacks == _TopologyCallBacks) return;
  if (_TopologyCallBacks) _TopologyCallBacks->DetachObject(this);
  _TopologyCallBacks = callBacks;
  if (_TopologyCallBacks) _TopologyCallBacks->AttachObject(this);
}

}  // namespace galvorn
