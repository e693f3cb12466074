#include "component/builders/wrap.h"

#include "galvorn/platform/base/exported_function.h"

namespace galvorn {

QelMetaClass* QelRetrieveBuilderMetaObject(const char* className, const QelMetaClass* interface,
                                           std::size_t size) {
  return fct_RetrieveMetaObject(className, QelClassAdapter, interface, "QelVyrObjectBuilder",
                                kQelOperatorsLibrary, size);
}

}  // namespace galvorn
