/*
 * Gives objects reference counting, interface lookup and an optional implementation to which they
 * delegate. A query is answered by the object itself if its metaclass is of that kind, else by the
 * implementation if one is set, else by the dictionary. GetImpl follows the implementations to the
 * last one, and IsEqual compares those ends.
 */
#include "galvorn/platform/base/unknown.h"

#include "galvorn/platform/base/dictionary.h"

namespace galvorn {
namespace {

/// What the dictionary makes for the object's class or its nearest parent that has an entry.
QelBaseUnknown* CreateFromDictionary(QelBaseUnknown& object, const IID& iid) {
  for (const QelMetaClass* meta = object.GetMetaObject(); meta; meta = meta->GetParent()) {
    const QelCreationFunction create = QelDictionary::Find(meta->GetLateType(), iid);
    // The nearest class with an entry decides, even when its function returns null.
    if (create) return create(&object, nullptr);
  }
  return nullptr;
}

}  // namespace

QelBaseUnknown::~QelBaseUnknown() = default;

unsigned long QelBaseUnknown::AddRef() { return ++_ReferenceCount; }

unsigned long QelBaseUnknown::Release() {
  // Copied because the member is gone after the delete.
  const unsigned long count = --_ReferenceCount;
  if (count == 0) delete this;
  return count;
}

long QelBaseUnknown::QueryInterface(const IID& iid, void** out) {
  if (!out) return kQelFailure;
  *out = nullptr;
  if (GetMetaObject()->IsAKindOf(iid)) {
    // Counts the reference given to the caller; what a dictionary function makes gets no AddRef
    // here.
    AddRef();
    *out = this;
    return kQelSuccess;
  }
  if (_Implementation) return _Implementation->QueryInterface(iid, out);
  *out = CreateFromDictionary(*this, iid);
  return *out ? kQelSuccess : kQelNoInterface;
}

long QelBaseUnknown::QueryInterface(const char* interfaceName, void** out) {
  return QueryInterface(GUID::FromName(interfaceName ? interfaceName : ""), out);
}

QelMetaClass* QelBaseUnknown::MetaObject() {
  static QelMetaClass* const metaObject =
      fct_RetrieveMetaObject("QelBaseUnknown", QelClassInterface, nullptr);
  return metaObject;
}

QelMetaClass* QelBaseUnknown::GetMetaObject() const { return MetaObject(); }

QelBaseUnknown* QelBaseUnknown::GetImpl() const {
  return _Implementation ? _Implementation->GetImpl() : const_cast<QelBaseUnknown*>(this);
}

void QelBaseUnknown::SetImpl(QelBaseUnknown* implementation) {
  // An object set as its own implementation would send GetImpl into endless recursion, so it is
  // stored as null.
  _Implementation =
      QelRef<QelBaseUnknown>::Share(implementation == this ? nullptr : implementation);
}

bool QelBaseUnknown::IsNull() const { return false; }

bool QelBaseUnknown::IsEqual(const QelBaseUnknown* other) const {
  return other && GetImpl() == other->GetImpl();
}

}  // namespace galvorn
