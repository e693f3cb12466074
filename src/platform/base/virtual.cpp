/*
 * Describes classes by metaclass objects linked to their parents, which the IsAKindOf overloads
 * climb.
 */
#include "galvorn/platform/base/virtual.h"

#include <cstring>

namespace galvorn {

bool QelVyrVirtualMetaClass::IsAKindOf(const char* name) const {
  if (!name) return false;
  // Compares the text, while the other overload compares addresses, so two metaclasses with the
  // same name match here but not there.
  return std::strcmp(_Name, name) == 0 || (_Parent && _Parent->IsAKindOf(name));
}

bool QelVyrVirtualMetaClass::IsAKindOf(const QelVyrVirtualMetaClass& other) const {
  return this == &other || (_Parent && _Parent->IsAKindOf(other));
}

QelVyrVirtual::~QelVyrVirtual() = default;

const QelVyrVirtualMetaClass& QelVyrVirtual::StaticMetaClass() {
  // The null parent ends the climb of both IsAKindOf overloads.
  static constexpr QelVyrVirtualMetaClass kMetaClass("QelVyrVirtual", nullptr,
                                                     sizeof(QelVyrVirtual));
  return kMetaClass;
}

const QelVyrVirtualMetaClass& QelVyrVirtual::GetMetaClass() const { return StaticMetaClass(); }

std::size_t QelVyrVirtual::GetDynamicMemoryBytes() const { return 0; }

std::size_t QelVyrVirtual::GetStaticMemoryBytes() const { return GetMetaClass().GetSize(); }

}  // namespace galvorn
