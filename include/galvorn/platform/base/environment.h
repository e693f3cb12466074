#pragma once

#include <optional>
#include <string>

namespace galvorn {

/// The text of an environment switch, or null when it is unset. An empty value counts as set.
/// Nothing is cached, and the debug facility is not asked.
const char* QelGetEnv(const char* name);

/// The same, as a value.
std::optional<std::string> QelGetEnvValue(const char* name);

/// Whether debug switches are to be honoured: only when the switch "QelVyrDebugAvailable" is set,
/// or after `QelSetVyrDebugAvailable(true)`.
bool QelVyrDebugAvailable();
void QelSetVyrDebugAvailable(bool available);

/// Reads debug switches. It is for the caller to ask `QelVyrDebugAvailable()` first.
class QelMathDebug {
 public:
  /// The value, or 0 when the switch is unset.
  static int _integerGetEnv(const char* name);
  static double _doubleGetEnv(const char* name);
  /// The text, or null when the switch is unset.
  static const char* _stringGetEnv(const char* name) { return QelGetEnv(name); }
};

/// Tells whether this thread runs under a test harness, such as a replay.
class QelVyrIsUnderZmt {
 public:
  static bool IsUnderZmt();

  /// Sets the answer while it lives.
  class Scope {
   public:
    explicit Scope(bool underZmt);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    bool _Former;
  };
};

}  // namespace galvorn
