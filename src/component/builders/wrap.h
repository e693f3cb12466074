#pragma once

#include "galvorn/platform/base/interface_wrapper.h"
#include "galvorn/platform/base/meta_class.h"

namespace galvorn {

/// The builders' last step for an object that has an interface: a new wrapper, with one reference,
/// that owns the object; null for a null object.
template <class Wrapper>
Wrapper* QelWrapOwned(typename Wrapper::HandledClass* object) {
  return object ? new Wrapper(object, QelVyrItfDeleteObject) : nullptr;
}

/// The meta-object of a builder: an adapter of the builder interface, listed under the late type
/// "QelVyrObjectBuilder" in the operators' library.
QelMetaClass* QelRetrieveBuilderMetaObject(const char* className, const QelMetaClass* interface,
                                           std::size_t size);

}  // namespace galvorn
