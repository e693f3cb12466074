#pragma once

#include <memory>

#include "galvorn/platform/base/meta_class.h"

namespace galvorn {

class QelVyrVirtual;
class QelVyrVirtualMetaClass;
class QelVyrItfInternalData;
class QelVyrItfMetaClass;

/// Whether the wrappers of an object delete it when the last of them goes.
enum QelVyrItfDestrBehavior {
  QelVyrItfKeepObject = 0,
  QelVyrItfDeleteObject = 1,  ///< the wrappers own the object
};

/// The root of the interfaces through which callers outside the library reach a library object.
///
/// A wrapper derives from one such interface alone and forwards its operations to one object (the
/// handled object), which it reaches through its `QelVyrItfInternalData`. The wrapper keeps its own
/// reference count, which starts at 1; the last `Release` deletes the wrapper. Wrappers are made by
/// plain `new`. An interface pointer, the wrapper's address and its `QelVyrVirtualItf*` are one
/// address, since the chain of bases is single.
class QelVyrVirtualItf {
 public:
  /// Stores in `out` a `QelVyrVirtualItf*` of that interface on the same handled object, with one
  /// reference for the caller, and answers 0; otherwise stores null and answers a failure. A
  /// wrapper answers what `QelVyrItfInternalData::OwnerQueryInterface` answers for it.
  virtual long QueryInterface(const GUID& iid, void** out) = 0;
  /// Answers the new count.
  virtual unsigned AddRef() = 0;
  /// Answers the new count; at 0 the wrapper is gone.
  virtual unsigned Release() = 0;
  /// The meta-class of the wrapper's class.
  virtual const QelVyrItfMetaClass& GetMetaClass() const = 0;
  virtual ~QelVyrVirtualItf();
  /// The wrapper's link to its handled object, which the wrapper owns.
  virtual QelVyrItfInternalData* GetItfInternalData() = 0;

 protected:
  QelVyrVirtualItf() = default;
  QelVyrVirtualItf(const QelVyrVirtualItf&) = delete;
  QelVyrVirtualItf& operator=(const QelVyrVirtualItf&) = delete;
};

/// A wrapper's link to its handled object: a member of each wrapper.
///
/// All wrappers of one object share one record of the object, its destruction behaviour and the
/// wrappers alive on it. The object is deleted once, by the last wrapper of the record, and only
/// when the behaviour is `QelVyrItfDeleteObject`.
class QelVyrItfInternalData {
 public:
  QelVyrItfInternalData();
  /// Detaches a wrapper that did not call `Remove`, deleting the object as `Remove` says.
  ~QelVyrItfInternalData();
  QelVyrItfInternalData(const QelVyrItfInternalData&) = delete;
  QelVyrItfInternalData& operator=(const QelVyrItfInternalData&) = delete;

  /// Makes a new record of the object for the wrapper.
  void Initialize(QelVyrVirtualItf* wrapper, QelVyrVirtual* object,
                  QelVyrItfDestrBehavior behaviour);
  /// Joins the wrapper to the record of the other interface.
  void Initialize(QelVyrVirtualItf* wrapper, QelVyrVirtualItf& other);

  /// Null before `Initialize`, after `Remove`, or once the object is disowned.
  QelVyrVirtual* GetHandledObject() const;

  /// Detaches the wrapper. Only for the last wrapper of a record whose behaviour is delete, it sets
  /// `object` to the handled object, which that wrapper then deletes; otherwise `object` is left.
  void Remove(QelVyrVirtualItf* wrapper, QelVyrVirtual*& object);

  /// Stores in `out` a live wrapper of the record whose interface is that one or derives from it,
  /// with one reference added; else a new wrapper of the same object from the meta-class found for
  /// the object's class and `iid`; else null. Answers 0 when `out` is set to a wrapper.
  long OwnerQueryInterface(QelVyrVirtualItf* wrapper, const GUID& iid, void** out);

  /// Sets the record's behaviour to keep and forgets its object, for every wrapper of it.
  void Disown();

 private:
  struct Record;

  QelVyrVirtualItf* _Wrapper = nullptr;
  std::shared_ptr<Record> _Record;
};

/// Describes a wrapper class: the interface it implements, the meta-class of the interface that
/// one extends, the class of the objects it handles and how to make one.
///
/// It is registered while it lives, so that a wrapper can be found for an object and an interface.
/// It keeps only the address of its parent, which may be built after it.
class QelVyrItfMetaClass {
 public:
  /// Makes a wrapper with one reference of a new record of the object; null when it cannot.
  using CreateFromObjectFunction = QelVyrVirtualItf* (*)(QelVyrVirtual& object,
                                                         QelVyrItfDestrBehavior behaviour);
  /// Makes a wrapper with one reference that joins the record of the other interface.
  using CreateFromInterfaceFunction = QelVyrVirtualItf* (*)(QelVyrVirtualItf& other);

  /// The parent is null for a root interface. The handled meta-class must outlive this one.
  QelVyrItfMetaClass(const IID& iid, const QelVyrItfMetaClass* parent,
                     const QelVyrVirtualMetaClass& handledClass,
                     CreateFromObjectFunction createFromObject,
                     CreateFromInterfaceFunction createFromInterface);
  ~QelVyrItfMetaClass();
  QelVyrItfMetaClass(const QelVyrItfMetaClass&) = delete;
  QelVyrItfMetaClass& operator=(const QelVyrItfMetaClass&) = delete;

  const IID& GetIID() const { return _Iid; }
  const QelVyrItfMetaClass* GetParent() const { return _Parent; }
  const QelVyrVirtualMetaClass& GetHandledClass() const { return _HandledClass; }
  /// Whether this interface, or one it extends, has that identifier.
  bool IsAKindOf(const IID& iid) const;

  /// The creators given at construction.
  QelVyrVirtualItf* CreateFromObject(QelVyrVirtual& object,
                                     QelVyrItfDestrBehavior behaviour) const {
    return _CreateFromObject(object, behaviour);
  }
  QelVyrVirtualItf* CreateFromInterface(QelVyrVirtualItf& other) const {
    return _CreateFromInterface(other);
  }

  /// The meta-class registered for that interface on the class, else on its nearest ancestor that
  /// has one; null when none has. Where two are registered for one pair, the earlier one.
  static const QelVyrItfMetaClass* Find(const QelVyrVirtualMetaClass& handledClass, const IID& iid);

 private:
  IID _Iid;
  const QelVyrItfMetaClass* _Parent;
  const QelVyrVirtualMetaClass& _HandledClass;
  CreateFromObjectFunction _CreateFromObject;
  CreateFromInterfaceFunction _CreateFromInterface;
};

/// What the platform does for interfaces and their objects, apart from the wrappers.
class QelVyrItfProtectedServices {
 public:
  QelVyrItfProtectedServices() = delete;

  /// A new wrapper of that interface on a new record of the object, with one reference. Null for a
  /// null object or when no meta-class fits the object's class: the caller then still owns it.
  static QelVyrVirtualItf* QueryInterface(QelVyrVirtual* object, const IID& iid,
                                          QelVyrItfDestrBehavior behaviour);
  /// Null for a null interface.
  static QelVyrVirtual* GetHandledObject(QelVyrVirtualItf* itf);
  /// Hands the object over: its wrappers forget it and will never delete it. Null does nothing.
  static void Disown(QelVyrVirtualItf* itf);
};

}  // namespace galvorn
