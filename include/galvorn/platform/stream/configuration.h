#pragma once

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

class QelVyrOutput;

/// Holds the behaviour level, which lets an old model be computed as it was then.
///
/// Level 0 is the oldest behaviour. It is the level of a null configuration and of every new one.
/// The newest behaviour is `GetVyrSoftwareConfiguration(GetKqfVyrLevel())`.
///
/// A configuration is counted, and starts with one reference. It may also live on the stack, as
/// long as it outlives those that hold it.
class QelSoftwareConfiguration {
 public:
  /// Every level lies below this one.
  static constexpr int kLevelBound = 32000;

  QelSoftwareConfiguration() = default;
  /// The arguments have no effect: the level is 0.
  QelSoftwareConfiguration(const char* /*name*/, int /*upgrade*/, int /*flags*/) {}
  QelSoftwareConfiguration(const QelSoftwareConfiguration&) = delete;
  QelSoftwareConfiguration& operator=(const QelSoftwareConfiguration&) = delete;

  /// Takes a reference and answers the new count.
  unsigned long AddRef() const;
  /// Gives a reference up and answers the new count. At 0 the object is gone.
  unsigned long Release() const;

  short GetLevel() const { return _Level; }
  /// Writes one line with the level.
  void Dump(QelVyrOutput& output) const;

 private:
  friend class QelMathStream;
  friend QelSoftwareConfiguration* GetVyrSoftwareConfiguration(int level);

  short _Level = 0;
  bool _IsShared = false;
  mutable unsigned long _ReferenceCount = 1;
};

/// A new configuration of level 0, with one reference. The argument is not a level.
QelSoftwareConfiguration* QelCreateSoftwareConfiguration(int kind = 0);

/// The shared configuration of exactly that level. It lives as long as the process: releasing it is
/// harmless, and so is not releasing it. Raises `QelInputError` 0x20008 outside [0, 32000).
QelSoftwareConfiguration* GetVyrSoftwareConfiguration(int level);

/// The level of a configuration; 0 for null. The tag names the caller and has no effect.
inline short GetVyrLevel(const QelSoftwareConfiguration* configuration, const char* /*tag*/ = "") {
  return configuration ? configuration->GetLevel() : short{0};
}

/// The level of this build.
constexpr short GetKqfVyrLevel() { return kQelCurrentLevel; }
/// The level of this build, for code that has no configuration at hand.
constexpr short QelMathDirtyVyrLevel(int /*caller*/ = 0) { return kQelCurrentLevel; }

/// Takes a reference. Null is accepted, and the owner has no effect.
void QelSoftwareConfigurationAddRef(const QelSoftwareConfiguration* configuration,
                                    const void* owner = nullptr);
/// Gives a reference up. Null is accepted, and the owner has no effect.
void QelSoftwareConfigurationRelease(const QelSoftwareConfiguration* configuration,
                                     const void* owner = nullptr);
/// Moves the reference of `held` to another configuration, which may be the same or null.
void QelSoftwareConfigurationModifyRef(QelSoftwareConfiguration*& held,
                                       QelSoftwareConfiguration* replacement);

/// Holds one reference on a configuration, or none. Every member configuration is one of these.
class QelFrFConfiguration {
 public:
  QelFrFConfiguration() = default;
  explicit QelFrFConfiguration(QelSoftwareConfiguration* configuration)
      : _Configuration(QelRef<QelSoftwareConfiguration>::Share(configuration)) {}

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
    *this = QelFrFConfiguration(configuration);
  }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const { return _Configuration.Get(); }
  /// The level of the configuration; 0 without one.
  short GetLevel() const { return GetVyrLevel(_Configuration.Get()); }

 private:
  QelRef<QelSoftwareConfiguration> _Configuration;
};

}  // namespace galvorn
