#include "galvorn/core/overrides.h"

#include <optional>

#include "galvorn/platform/base/report.h"

namespace galvorn {
namespace {
constinit std::optional<QelFrFOpeZAP> currentOverrides;
}

QelFrFOpeZAP* CreateFrFOpeZAP() { return &currentOverrides.emplace(); }

QelFrFOpeZAP* GetCurrentFrFOpeZAP() { return currentOverrides ? &*currentOverrides : nullptr; }

void DeleteCurrentFrFOpeZAP() { currentOverrides.reset(); }

int QelFrFSmoothOptionConverter(int option, QelFrFSmoothOptionConvert_ConvertType /*type*/) {
  if (option != 0 && option != 1) qelvyrerror();
  return option;
}

}  // namespace galvorn
