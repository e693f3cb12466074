/*
 * Keeps a locked list of functions that join it through Register and leave it on destruction, and
 * finds one by library, name and signature. Of several that match, the one registered first is
 * taken.
 */
#include "galvorn/platform/base/exported_function.h"

#include <cstring>
#include <vector>

#include "platform/base/registry.h"

namespace galvorn {
namespace {

struct Exports {
  std::vector<const QelExportedFunction*> functions;
};

}  // namespace

void QelExportedFunction::Register() { LockedRegistry<Exports>()->functions.push_back(this); }

QelExportedFunction::~QelExportedFunction() {
  std::erase(LockedRegistry<Exports>()->functions, this);
}

QelExportedFunction::Erased QelExportedFunction::Find(const char* library, const char* name,
                                                      const std::type_info& signature) {
  if (!library || !name) return nullptr;
  const LockedRegistry<Exports> exports;
  for (const QelExportedFunction* candidate : exports->functions) {
    // The answer is type-erased, so the signature must match as well: calling it through a
    // different function type would be undefined behaviour.
    if (std::strcmp(candidate->_Name, name) == 0 &&
        std::strcmp(candidate->_Library, library) == 0 && candidate->_Signature == signature) {
      return candidate->_Function;
    }
  }
  return nullptr;
}

}  // namespace galvorn
