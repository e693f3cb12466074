/*
 * Entries join one locked list as they are constructed and leave it as they are destroyed, and a
 * lookup walks that list for the first entry whose interface identifier and implementation late
 * type both match. ToCreateBOA stands apart from the list: it builds an adapter with the creator
 * it is given and ties it to an object.
 */
#include "galvorn/platform/base/dictionary.h"

#include <cstring>
#include <vector>

#include "platform/base/registry.h"

namespace galvorn {
namespace {

struct Dictionary {
  std::vector<const QelFillDictionary*> entries;  ///< the newest first
};

}  // namespace

QelFillDictionary::QelFillDictionary(const QelMetaClass* implementation,
                                     const QelMetaClass* interface, QelCreationFunction create,
                                     const void* /*condition*/, int /*flag*/)
    : _Implementation(implementation), _Interface(interface), _Create(create) {
  const LockedRegistry<Dictionary> dictionary;
  // Going in at the front makes the latest entry win when two serve the same late type and
  // interface; once it is destroyed, the older one answers again.
  dictionary->entries.insert(dictionary->entries.begin(), this);
}

QelFillDictionary::~QelFillDictionary() { std::erase(LockedRegistry<Dictionary>()->entries, this); }

QelCreationFunction QelDictionary::Find(const char* lateType, const IID& iid) {
  if (!lateType) return nullptr;
  const LockedRegistry<Dictionary> dictionary;
  for (const QelFillDictionary* entry : dictionary->entries) {
    if (entry->_Interface->GetClassId() == iid &&
        std::strcmp(entry->_Implementation->GetLateType(), lateType) == 0) {
      return entry->_Create;
    }
  }
  return nullptr;
}

QelBaseUnknown* ToCreateBOA(QelBaseUnknown* object, QelBaseUnknown* /*outer*/,
                            const QelMetaClass* /*metaObject*/, const IID& /*iid*/,
                            QelComponentCreator creator) {
  // A null creator, or one that answers null, gives null and leaves the object untouched.
  QelBaseUnknown* adapter = creator ? creator() : nullptr;
  if (adapter) adapter->SetImpl(object);
  return adapter;
}

}  // namespace galvorn
