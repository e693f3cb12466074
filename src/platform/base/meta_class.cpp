/*
 * Holds one meta-object per class name in a shared registry and answers questions of kinship by
 * climbing the parents. fct_RetrieveMetaObject builds the meta-object at the first request for a
 * name and gives the same one from then on.
 */
#include "galvorn/platform/base/meta_class.h"

#include <cstring>
#include <map>

#include "platform/base/registry.h"

namespace galvorn {
namespace {

struct MetaObjects {
  std::map<std::string, QelMetaClass> byName;
};

// A null second name or the text "QelNull" counts as none, and the class's own name then serves as
// its late type.
bool NamesAClass(const char* secondName) {
  return secondName && std::strcmp(secondName, "QelNull") != 0;
}

}  // namespace

QelMetaClass::QelMetaClass(const char* name, ENUMTypeOfClass kind, const QelMetaClass* parent,
                           const char* secondName)
    : _Name(name),
      _LateType(NamesAClass(secondName) ? secondName : name),
      _ClassId(GUID::FromName(name)),
      _Kind(kind),
      _Parent(parent) {}

// Mixes two sources: the late type comes from the implementation, which must not be null, while
// the parent is the interface, so IsAKindOf climbs the interface's line.
QelMetaClass::QelMetaClass(const IID& iid, const char* interfaceName, const QelMetaClass* interface,
                           const QelMetaClass* implementation, ENUMTypeOfClass kind)
    : _Name(interfaceName),
      _LateType(implementation->GetLateType()),
      _ClassId(iid),
      _Kind(kind),
      _Parent(interface) {}

bool QelMetaClass::IsAKindOf(const char* name) const {
  return name && (_Name == name || (_Parent && _Parent->IsAKindOf(name)));
}

bool QelMetaClass::IsAKindOf(const GUID& classId) const {
  return _ClassId == classId || (_Parent && _Parent->IsAKindOf(classId));
}

QelMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                     const QelMetaClass* parent, const char* secondName,
                                     const char* /*library*/, std::size_t /*size*/) {
  const LockedRegistry<MetaObjects> registry;
  // An existing entry is left as it is, so the kind, parent and second name of a later call are
  // ignored. Map nodes do not move, so the pointer stays valid as other classes are added.
  return &registry->byName.try_emplace(className, className, kind, parent, secondName)
              .first->second;
}

}  // namespace galvorn
