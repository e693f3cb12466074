#pragma once

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFTopologyCallBacks;
class QelGeoFactory;

/// Gives every free-form object a creation serial number, for breakpoints and leak hunting.
///
/// Under the debug switch "VyrDebugCode77OnFrFVirtualObject", each living object is also noted
/// with `CreateVyrDummyObject`. A copy made through this class keeps the serial number and the
/// protection flag of its source; an object whose flag is set is not struck off when it dies.
class QelFrFObjectVirtual : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFObjectVirtual, QelVyrVirtual);

  /// Takes the next serial number, and notes the object when the census is on.
  QelFrFObjectVirtual();
  QelFrFObjectVirtual(const QelFrFObjectVirtual&) = default;
  QelFrFObjectVirtual& operator=(const QelFrFObjectVirtual&) = default;
  /// Strikes the object off the census, unless it is protected.
  ~QelFrFObjectVirtual() override;

  /// The first object of the process has number 1.
  int GetSerialNumber() const { return _SerialNumber; }

 private:
  int _IsDummyProtected = 0;
  int _SerialNumber;
};

/// Turns the noting of living objects on or off, whatever the switch says.
void ForceDebugCode77OnFrFVirtualObject(int on);

/// The root of the free-form objects: chains, combs, frames, laws.
///
/// It carries the factory in which results are made, the tolerance of that factory, the
/// configuration with its behaviour level, and an optional link to the topology call-backs. Many
/// creators take one as the model from which the new object copies these.
class QelFrFObject : public QelFrFObjectVirtual {
  QEL_DECLARE_CLASS(QelFrFObject, QelFrFObjectVirtual);

  /// Both may be null: the tolerance is then the default one, and the level 0.
  QelFrFObject(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  /// No factory; the default tolerance.
  explicit QelFrFObject(QelSoftwareConfiguration* configuration = nullptr);

  /// Takes the factory of the model, which may be null, and its configuration when that reaches
  /// the level. The call-backs are not taken.
  QelFrFObject(const QelFrFObject* model, int minimumLevel);

  /// Takes the factory, the configuration and the call-backs, under a new serial number.
  QelFrFObject(const QelFrFObject& model);
  QelFrFObject& operator=(const QelFrFObject&) = delete;
  /// Detaches the object from its call-backs.
  ~QelFrFObject() override;

  /// The configuration held, or null.
  virtual QelSoftwareConfiguration* GetSoftwareConfiguration() const;

  /// Does nothing unless there is a configuration and it reaches the level.
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration, int minimumLevel);
  /// Holds the configuration, which may be null, and reads its level.
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);

  /// The tolerance follows the factory.
  virtual void SetFactory(QelGeoFactory* factory);

  /// The level of the configuration; 0 without one.
  virtual int GetVyrLevel() const;

  /// A missing factory is reported unless `silent` is set.
  virtual QelGeoFactory* GetFactory(int silent = 0) const;

  /// The factory's tolerance, or the default one. Never null.
  const QelTolerance* GetTolerance() const { return _Tolerance; }

  /// The object is attached to the call-backs while it is linked to them. It does not own them.
  void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks);
  /// The call-backs linked, or null.
  QelFrFTopologyCallBacks* GetFrFTopologyCallBacks() const { return _TopologyCallBacks; }

 protected:
  /// For constructors: takes the factory, and forgets the level and the call-backs.
  void Init(QelGeoFactory* factory);

 private:
  QelFrFConfiguration _ConfigurationHolder;
  QelFrFTopologyCallBacks* _TopologyCallBacks = nullptr;
  int _VyrLevel = 0;
  const QelTolerance* _Tolerance = nullptr;
  QelGeoFactory* _GeoFactory = nullptr;
};

/// The tolerance of a factory, or the default one for null.
const QelTolerance& QelToleranceOf(const QelGeoFactory* factory);

}  // namespace galvorn
