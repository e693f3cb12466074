#pragma once

#include <functional>

#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelGeoFactory;
class QelGeometry;
class QelVyrOutput;

/// Notes that an object lives, to track down leaks. The serial number is there for breakpoints.
void CreateVyrDummyObject(const void* object, int serial = 0);
/// Notes that it is gone. An unknown address is ignored.
void DeleteVyrDummyObject(const void* object);
/// The number of objects noted and not yet gone.
int GetVyrDummyObjectCount();

/// Prints up to `depth` frames of the call stack, one a line, the caller first.
void QelPrintStackTrace(QelVyrOutput& output, int depth);

/// Prints the call stack for a trace.
class QelCompactCallStackManager {
 public:
  void SetStackDepth(int depth) { _Depth = depth; }
  void Dump(QelVyrOutput& output) const { QelPrintStackTrace(output, _Depth); }
  /// A place for a breakpoint. It does nothing.
  void StackChangeConditionalBreakPoint() const {}

 private:
  int _Depth = 10;
};

/// Calls a function under a profiler's call counter. There is no profiler, so the count is 0.
class QelCallCount {
 public:
  template <class Function, class Argument>
  void Main(Function function, Argument&& argument) {
    function(std::forward<Argument>(argument));
  }
  long GetCount() const { return 0; }
};

/// Debugging aids for geometry.
class QelVyrDebug {
 public:
  /// There is no viewer: these accept anything and do nothing.
  template <class... Arguments>
  static void PutColor(const Arguments&...) {}
  template <class... Arguments>
  static void Show(const Arguments&...) {}
  template <class... Arguments>
  static void Save(const Arguments&...) {}

  // These are defined with the geometry factory.

  /// A new factory of that resolution, which the caller closes.
  static QelGeoFactory* QelCreateVyrContainer(double resolution);
  static void QelCloseVyrContainer(QelGeoFactory* factory);
  /// The same number for every factory.
  static int GetVyrBuildVersion(const QelGeoFactory* factory);
};

/// Follows tags in a viewer. There is none, so it does nothing.
class QelGeoDebug {
 public:
  static void MoveTagFollowing(const void* /*from*/, const void* /*to*/) {}
};

/// A named dump of geometry. It writes no file: the handler decides what becomes of the objects.
class QelCX_NVyr {
 public:
  /// The objects may be removed once the handler returns.
  using Handler = std::function<void(const QelList<QelGeometry*>& objects, const char* title)>;

  /// Turns the dump of that name on, or off with a null handler.
  static void Activate(const char* name, Handler handler);
  /// The dump of that name, or null while it is off. Nobody frees it.
  static QelCX_NVyr* GetDebug(const char* name);

  /// Hands the objects and the title to the handler.
  void Save(const QelList<QelGeometry*>& objects, const char* title = "") const;

 private:
  Handler _Handler;
};

}  // namespace galvorn
