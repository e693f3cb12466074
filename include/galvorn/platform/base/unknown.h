#pragma once

#include "galvorn/platform/base/meta_class.h"
#include "galvorn/platform/base/ownership.h"

namespace galvorn {

/// Status results of components. Any value but `kQelSuccess` is a failure.
inline constexpr long kQelSuccess = 0;
inline constexpr long kQelNotImplemented = -1;
inline constexpr long kQelNoInterface = -2;
inline constexpr long kQelFailure = -3;

inline constexpr IID IID_QelBaseUnknown = GUID::FromName("QelBaseUnknown");

/// The root of components and their interfaces: counted, and able to answer for other interfaces.
///
/// A new object, a copy included, has one reference. The last `Release` deletes it.
class QelBaseUnknown {
 public:
  QelBaseUnknown() = default;
  QelBaseUnknown(const QelBaseUnknown&) {}
  QelBaseUnknown& operator=(const QelBaseUnknown&) { return *this; }
  virtual ~QelBaseUnknown();

  /// Takes a reference and answers the new count.
  virtual unsigned long AddRef();
  /// Gives a reference up and answers the new count. At 0 the object is gone.
  virtual unsigned long Release();

  /// Stores in `out` a `QelBaseUnknown*` that is of that interface, with one reference for the
  /// caller: the object itself, else what the dictionary makes for its class or nearest parent.
  /// Otherwise stores null and answers a failure.
  virtual long QueryInterface(const IID& iid, void** out);
  long QueryInterface(const char* interfaceName, void** out);
  /// The typed form of `QueryInterface`; null when the object has no such interface.
  template <class Interface>
  QelRef<Interface> Query() {
    void* found = nullptr;
    QueryInterface(Interface::MetaObject()->GetClassId(), &found);
    return QelRef<Interface>::Adopt(static_cast<Interface*>(static_cast<QelBaseUnknown*>(found)));
  }

  static QelMetaClass* MetaObject();
  virtual QelMetaClass* GetMetaObject() const;
  /// The name of the object's class.
  const char* IsA() const { return GetMetaObject()->GetName(); }
  const char* ClassName() const { return IsA(); }
  /// Whether the object is of that class or of one derived from it.
  bool IsAKindOf(const char* name) const { return GetMetaObject()->IsAKindOf(name); }

  /// The object that this one stands for; itself when it stands for none.
  QelBaseUnknown* GetImpl() const;
  /// Makes this object stand for another, on which it keeps a reference. Null ends the link.
  void SetImpl(QelBaseUnknown* implementation);
  /// Whether this is an interface with nothing behind it.
  virtual bool IsNull() const;
  /// Whether both stand for the same implementation.
  bool IsEqual(const QelBaseUnknown* other) const;

  /// Scripting and activation are not offered: these answer `kQelNotImplemented`.
  long GetTypeInfoCount(unsigned* /*count*/) { return kQelNotImplemented; }
  long GetTypeInfo(unsigned /*index*/, void** /*info*/) { return kQelNotImplemented; }
  long GetIDsOfNames(const char* const* /*names*/, unsigned /*count*/, long* /*ids*/) {
    return kQelNotImplemented;
  }
  long Invoke(long /*id*/, void* /*arguments*/, void* /*result*/) { return kQelNotImplemented; }
  long ChangeComponentState(int /*from*/, int /*to*/) { return kQelNotImplemented; }

 private:
  unsigned long _ReferenceCount = 1;
  QelRef<QelBaseUnknown> _Implementation;
};

/// Gives an implementation class its meta-object. What follows it is public.
#define QEL_DECLARE_COMPONENT(Class, Parent) \
  QEL_DECLARE_META_OBJECT(Class, Parent, ::galvorn::QelClassImplementation, "QelNull")

/// Gives an interface its meta-object. Its identifier is `GUID::FromName` of its name.
#define QEL_DECLARE_INTERFACE(Interface, Parent) \
  QEL_DECLARE_META_OBJECT(Interface, Parent, ::galvorn::QelClassInterface, "QelNull")

}  // namespace galvorn
