/*
 * Hands out topology callbacks through a registered creator function and, when none is registered,
 * tries to load the library that registers one. If that library's function cannot be found, the
 * result is null without an error.
 */
#include "galvorn/core/topology_call_backs.h"

#include <atomic>

#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {
namespace {
// Initialised at compile time, so a registration made during static initialisation is not
// overwritten later.
constinit std::atomic<QelFrFTopologyCallBacksCreator> registeredCreator = nullptr;
}

QelFrFTopologyCallBacks* CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(
    QelFrFTopologyCallBacks** callBacks) {
  if (!registeredCreator.load() && DebugAutomaticLoadAdvancedTopologicalOpe()) {
    QelVyrOutput::GetOut()
        << " ***** Debug/Test dynamic load for advanced topological ope callbacks \n";
    if (!registeredCreator.load()) qelvyrerror();
  }
  // Read once, so the test and the call use the same value.
  const QelFrFTopologyCallBacksCreator creator = registeredCreator;
  return creator ? creator(callBacks) : nullptr;
}

void SetCreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(
    QelFrFTopologyCallBacksCreator creator) {
  registeredCreator = creator;
}

int DebugAutomaticLoadAdvancedTopologicalOpe() {
  auto* const registerCreator =
      QelVyrDynamicFunction<void()>("QelAdvancedTopologicalOpe", "QelAdvancedTopologicalOpeDummy");
  if (!registerCreator) return 0;
  registerCreator();
  return 1;
}

}  // namespace galvorn
