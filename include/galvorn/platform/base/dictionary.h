#pragma once

#include "galvorn/platform/base/unknown.h"

namespace galvorn {

/// Makes an interface, with one reference, for an object or (given null) for a new one.
using QelCreationFunction = QelBaseUnknown* (*)(QelBaseUnknown* object, QelBaseUnknown* outer);

/// Makes a new component, with one reference.
using QelComponentCreator = QelBaseUnknown* (*)();

/// States, while it lives, that a class's late type answers an interface through a function.
class QelFillDictionary {
 public:
  /// The last two arguments have no effect. Safe in static initialisers.
  QelFillDictionary(const QelMetaClass* implementation, const QelMetaClass* interface,
                    QelCreationFunction create, const void* condition = nullptr, int flag = 1);
  ~QelFillDictionary();
  QelFillDictionary(const QelFillDictionary&) = delete;
  QelFillDictionary& operator=(const QelFillDictionary&) = delete;

 private:
  friend class QelDictionary;

  const QelMetaClass* _Implementation;
  const QelMetaClass* _Interface;
  QelCreationFunction _Create;
};

/// Says which late types answer which interfaces.
class QelDictionary {
 public:
  /// The creation function of the newest entry for that pair, or null.
  static QelCreationFunction Find(const char* lateType, const IID& iid);

  /// A new object of that late type as that interface, with one reference; null without an entry.
  template <class Interface>
  static Interface* Create(const char* lateType) {
    const QelCreationFunction create = Find(lateType, Interface::MetaObject()->GetClassId());
    return create ? static_cast<Interface*>(create(nullptr, nullptr)) : nullptr;
  }
};

/// The body of an adapter's creation function: makes the adapter, and lets it stand for `object`
/// when there is one. An adapter derives from its interface.
QelBaseUnknown* ToCreateBOA(QelBaseUnknown* object, QelBaseUnknown* outer,
                            const QelMetaClass* metaObject, const IID& iid,
                            QelComponentCreator creator);

/// Presents an implementation through an interface that it does not derive from.
///
/// A subclass inherits the constructor and writes the forwarding operations. The tie holds one
/// reference on the implementation, and passes on queries for other interfaces.
template <class Interface, class Implementation>
class QelTie : public Interface {
 public:
  /// When `object` is not an `Implementation` the creator makes one, which then extends `object`.
  /// With no creator either, the tie `IsNull()`.
  explicit QelTie(QelBaseUnknown* object, QelComponentCreator creator = nullptr) {
    auto target = QelRef<QelBaseUnknown>::Share(dynamic_cast<Implementation*>(object));
    if (!target && creator) {
      target = QelRef<QelBaseUnknown>::Adopt(creator());
      if (target) target->SetImpl(object);
    }
    _Target = static_cast<Implementation*>(target.Get());
    this->SetImpl(_Target);
  }

  /// The body of a tie's creation function: a new `Tie`, or null when it would stand for nothing.
  template <class Tie>
  static QelBaseUnknown* Create(QelBaseUnknown* object, QelComponentCreator creator = nullptr) {
    auto tie = QelRef<QelBaseUnknown>::Adopt(new Tie(object, creator));
    return tie->IsNull() ? nullptr : tie.Detach();
  }

  QelMetaClass* GetMetaObject() const override {
    const QelMetaClass* interface = Interface::MetaObject();
    static QelMetaClass metaObject(interface->GetClassId(), interface->GetName(), interface,
                                   Implementation::MetaObject(), QelClassTie);
    return &metaObject;
  }
  bool IsNull() const override { return _Target == nullptr; }

 protected:
  /// What the operations forward to.
  Implementation& Target() const { return *_Target; }

 private:
  Implementation* _Target;
};

inline constexpr IID IID_QelICreateInstance = GUID::FromName("QelICreateInstance");

/// Creates objects of a late type.
class QelICreateInstance : public QelBaseUnknown {
  QEL_DECLARE_INTERFACE(QelICreateInstance, QelBaseUnknown);

  /// Stores a `QelBaseUnknown*` with one reference, and answers a status.
  virtual long CreateInstance(void** instance) = 0;
};

inline constexpr IID IID_QelIVyrDomainBinder = GUID::FromName("QelIVyrDomainBinder");

/// Tells, by being there, that an attribute's library is loaded.
class QelIVyrDomainBinder : public QelBaseUnknown {
  QEL_DECLARE_INTERFACE(QelIVyrDomainBinder, QelBaseUnknown);
};

}  // namespace galvorn
