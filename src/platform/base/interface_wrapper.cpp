/*
 * Lets several wrappers share one handled object through a common Record. The internal data of a
 * wrapper joins a record in Initialize and leaves it in Remove, and the last one to leave takes
 * the object out for deletion if the behaviour asks for that. Meta-classes register themselves by
 * handled class and interface, and both query functions look there for a way to build a wrapper;
 * OwnerQueryInterface first tries the wrappers already alive on the record.
 */
#include "galvorn/platform/base/interface_wrapper.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "galvorn/platform/base/unknown.h"
#include "galvorn/platform/base/virtual.h"
#include "platform/base/registry.h"

namespace galvorn {

/// One handled object and the wrappers alive on it.
struct QelVyrItfInternalData::Record {
  // Null once the object was disowned or taken out for deletion, even if wrappers remain.
  QelVyrVirtual* object = nullptr;
  QelVyrItfDestrBehavior behaviour = QelVyrItfKeepObject;
  std::vector<QelVyrVirtualItf*> wrappers;  ///< in the order they joined
};

namespace {

/// The live wrapper meta-classes by handled class and interface, in the order they were built.
struct ItfMetaClasses {
  std::map<std::pair<const QelVyrVirtualMetaClass*, IID>, std::vector<const QelVyrItfMetaClass*>>
      byClassAndInterface;
};

}  // namespace

QelVyrVirtualItf::~QelVyrVirtualItf() = default;

// ---- Internal data ----

QelVyrItfInternalData::QelVyrItfInternalData() = default;

QelVyrItfInternalData::~QelVyrItfInternalData() {
  // Stays null unless this was the last wrapper on a record that deletes its object, and deleting
  // null does nothing.
  QelVyrVirtual* object = nullptr;
  Remove(_Wrapper, object);
  delete object;
}

void QelVyrItfInternalData::Initialize(QelVyrVirtualItf* wrapper, QelVyrVirtual* object,
                                       QelVyrItfDestrBehavior behaviour) {
  // A wrapper that is initialised again first leaves its former record, which deletes the former
  // object if no other wrapper holds it and the behaviour says so.
  QelVyrVirtual* previous = nullptr;
  Remove(_Wrapper, previous);
  delete previous;
  _Record = std::make_shared<Record>();
  _Record->object = object;
  _Record->behaviour = behaviour;
  _Record->wrappers.push_back(wrapper);
  _Wrapper = wrapper;
}

void QelVyrItfInternalData::Initialize(QelVyrVirtualItf* wrapper, QelVyrVirtualItf& other) {
  // Taken before Remove, so that the record outlives it even when other is this same wrapper.
  const std::shared_ptr<Record> shared = other.GetItfInternalData()->_Record;
  QelVyrVirtual* previous = nullptr;
  Remove(_Wrapper, previous);
  delete previous;
  _Record = shared;
  _Wrapper = wrapper;
  // When other has no record, this wrapper ends up without one too, and its handled object is
  // null.
  if (_Record) _Record->wrappers.push_back(wrapper);
}

QelVyrVirtual* QelVyrItfInternalData::GetHandledObject() const {
  return _Record ? _Record->object : nullptr;
}

// Writes object only when it hands one over, so callers pass it in as null and delete what they
// get. Without a record it does nothing, which makes a second call harmless.
void QelVyrItfInternalData::Remove(QelVyrVirtualItf* wrapper, QelVyrVirtual*& object) {
  if (!_Record) return;
  std::vector<QelVyrVirtualItf*>& wrappers = _Record->wrappers;
  wrappers.erase(std::remove(wrappers.begin(), wrappers.end(), wrapper), wrappers.end());
  if (wrappers.empty() && _Record->behaviour == QelVyrItfDeleteObject && _Record->object) {
    object = std::exchange(_Record->object, nullptr);
  }
  // The list of wrappers lives in the record, so the record is released only after the last use of
  // that list.
  _Record.reset();
  _Wrapper = nullptr;
}

long QelVyrItfInternalData::OwnerQueryInterface(QelVyrVirtualItf* wrapper, const GUID& iid,
                                                void** out) {
  if (out == nullptr) return kQelFailure;
  *out = nullptr;
  if (!_Record) return kQelNoInterface;

  // The first wrapper in joining order whose interface is iid, or descends from it, is reused with
  // one more reference. This keeps a query from building a second wrapper for an interface already
  // served.
  for (QelVyrVirtualItf* live : _Record->wrappers) {
    if (live->GetMetaClass().IsAKindOf(iid)) {
      live->AddRef();
      *out = live;
      return kQelSuccess;
    }
  }
  // After Disown the wrappers alive can still answer above, but no new one is built for an object
  // that is gone from the record.
  if (_Record->object == nullptr || wrapper == nullptr) return kQelNoInterface;
  const QelVyrItfMetaClass* metaClass =
      QelVyrItfMetaClass::Find(_Record->object->GetMetaClass(), iid);
  if (metaClass == nullptr) return kQelNoInterface;
  QelVyrVirtualItf* created = metaClass->CreateFromInterface(*wrapper);
  if (created == nullptr) return kQelFailure;
  *out = created;
  return kQelSuccess;
}

// The record is shared, so all its wrappers lose the object at once, and none of them deletes it
// later.
void QelVyrItfInternalData::Disown() {
  if (!_Record) return;
  _Record->behaviour = QelVyrItfKeepObject;
  _Record->object = nullptr;
}

// ---- Meta-classes ----

QelVyrItfMetaClass::QelVyrItfMetaClass(const IID& iid, const QelVyrItfMetaClass* parent,
                                       const QelVyrVirtualMetaClass& handledClass,
                                       CreateFromObjectFunction createFromObject,
                                       CreateFromInterfaceFunction createFromInterface)
    : _Iid(iid),
      _Parent(parent),
      _HandledClass(handledClass),
      _CreateFromObject(createFromObject),
      _CreateFromInterface(createFromInterface) {
  LockedRegistry<ItfMetaClasses>()->byClassAndInterface[{&_HandledClass, _Iid}].push_back(this);
}

QelVyrItfMetaClass::~QelVyrItfMetaClass() {
  const LockedRegistry<ItfMetaClasses> registry;
  const auto found = registry->byClassAndInterface.find({&_HandledClass, _Iid});
  if (found == registry->byClassAndInterface.end()) return;
  std::vector<const QelVyrItfMetaClass*>& entries = found->second;
  entries.erase(std::remove(entries.begin(), entries.end(), this), entries.end());
  // Lists never stay empty in the map, which is why Find may take the front of any list it meets.
  if (entries.empty()) registry->byClassAndInterface.erase(found);
}

bool QelVyrItfMetaClass::IsAKindOf(const IID& iid) const {
  for (const QelVyrItfMetaClass* metaClass = this; metaClass; metaClass = metaClass->_Parent) {
    if (metaClass->_Iid == iid) return true;
  }
  return false;
}

const QelVyrItfMetaClass* QelVyrItfMetaClass::Find(const QelVyrVirtualMetaClass& handledClass,
                                                   const IID& iid) {
  const LockedRegistry<ItfMetaClasses> registry;
  // The nearest class wins. If B derives from A and only A has an entry for iid, an object of
  // class B gets the one of A. Among entries for the same class and interface, the first built is
  // taken.
  for (const QelVyrVirtualMetaClass* candidate = &handledClass; candidate;
       candidate = candidate->GetParent()) {
    const auto found = registry->byClassAndInterface.find({candidate, iid});
    if (found != registry->byClassAndInterface.end()) return found->second.front();
  }
  return nullptr;
}

// ---- Services ----

QelVyrVirtualItf* QelVyrItfProtectedServices::QueryInterface(QelVyrVirtual* object, const IID& iid,
                                                             QelVyrItfDestrBehavior behaviour) {
  // Unlike OwnerQueryInterface, this does not look for wrappers already alive on the object.
  if (object == nullptr) return nullptr;
  const QelVyrItfMetaClass* metaClass = QelVyrItfMetaClass::Find(object->GetMetaClass(), iid);
  return metaClass ? metaClass->CreateFromObject(*object, behaviour) : nullptr;
}

QelVyrVirtual* QelVyrItfProtectedServices::GetHandledObject(QelVyrVirtualItf* itf) {
  return itf ? itf->GetItfInternalData()->GetHandledObject() : nullptr;
}

void QelVyrItfProtectedServices::Disown(QelVyrVirtualItf* itf) {
  if (itf) itf->GetItfInternalData()->Disown();
}

}  // namespace galvorn
