#include "galvorn/platform/base/debug.h"

#include <execinfo.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <unordered_set>

#include "galvorn/platform/base/output.h"
#include "platform/base/registry.h"

namespace galvorn {
namespace {

struct DummyObjects {
  std::unordered_set<const void*> live;
};

/// A dump that is turned off keeps its place, so that pointers to it stay valid.
struct GeometryDumps {
  std::map<std::string, QelCX_NVyr, std::less<>> byName;
};

}  // namespace

void CreateVyrDummyObject(const void* object, int /*serial*/) {
  LockedRegistry<DummyObjects>()->live.insert(object);
}

void DeleteVyrDummyObject(const void* object) {
  LockedRegistry<DummyObjects>()->live.erase(object);
}

int GetVyrDummyObjectCount() {
  return static_cast<int>(LockedRegistry<DummyObjects>()->live.size());
}

void QelPrintStackTrace(QelVyrOutput& output, int depth) {
  constexpr int kMaxDepth = 256;
  if (!output.IsActive() || depth <= 0) return;

  // The first frame is this function's own.
  void* frames[kMaxDepth + 1];
  const int count = backtrace(frames, std::min(depth, kMaxDepth) + 1);
  const std::unique_ptr<char*[], void (*)(void*)> names(backtrace_symbols(frames, count),
                                                        std::free);
  if (!names) return;
  for (int frame = 1; frame < count; ++frame) output << names[frame] << '\n';
}

void QelCX_NVyr::Activate(const char* name, Handler handler) {
  LockedRegistry<GeometryDumps>()->byName[name ? name : ""]._Handler.swap(handler);
}

QelCX_NVyr* QelCX_NVyr::GetDebug(const char* name) {
  const LockedRegistry<GeometryDumps> dumps;
  const auto found = dumps->byName.find(name ? name : "");
  return found != dumps->byName.end() && found->second._Handler ? &found->second : nullptr;
}

void QelCX_NVyr::Save(const QelList<QelGeometry*>& objects, const char* title) const {
  // A copy is called, outside the lock, so that the handler may turn dumps on and off.
  Handler handler;
  {
    const LockedRegistry<GeometryDumps> lock;
    handler = _Handler;
  }
  if (handler) handler(objects, title ? title : "");
}

}  // namespace galvorn
