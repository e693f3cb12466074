#pragma once

#include <type_traits>

#include "galvorn/platform/base/interface_wrapper.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/virtual.h"

// The shared body of the interface wrappers. A wrapper derives from one interface (through these
// templates) and forwards each operation to its handled object, unchanged. It holds a plain
// reference count, since a wrapper serves one thread at a time, and it is made by plain `new`.

namespace galvorn {

/// The head of every wrapper: the count, the link to the handled object and its deletion.
template <class Interface, class Handled>
class QelItfWrapper : public Interface {
 public:
  using HandledClass = Handled;

  QelItfWrapper(const QelItfWrapper&) = delete;
  QelItfWrapper& operator=(const QelItfWrapper&) = delete;

  long QueryInterface(const GUID& iid, void** out) override {
    return _InternalData.OwnerQueryInterface(this, iid, out);
  }
  unsigned AddRef() override { return static_cast<unsigned>(++_ReferenceCount); }
  unsigned Release() override {
    const int count = --_ReferenceCount;
    if (count == 0) delete this;
    return static_cast<unsigned>(count);
  }
  QelVyrItfInternalData* GetItfInternalData() override { return &_InternalData; }

 protected:
  /// A new record of the object; with `QelVyrItfDeleteObject` the wrappers own it.
  QelItfWrapper(Handled* object, QelVyrItfDestrBehavior behaviour) {
    _InternalData.Initialize(this, object, behaviour);
  }
  /// Joins the record of the other interface's object, which is a `Handled`.
  explicit QelItfWrapper(QelVyrVirtualItf& other) { _InternalData.Initialize(this, other); }

  /// The last wrapper of an owned object deletes it.
  ~QelItfWrapper() override {
    QelVyrVirtual* object = nullptr;
    _InternalData.Remove(this, object);
    delete object;
  }

  /// Null once the object is gone or disowned.
  Handled* Object() const { return static_cast<Handled*>(_InternalData.GetHandledObject()); }

  /// Calls the function on the handled object and answers its result. Without an object it makes
  /// one null report and answers the neutral value of the result: null, 0, false or empty.
  template <class Function>
  auto Forward(Function&& function) const -> std::invoke_result_t<Function&, Handled&> {
    using Result = std::invoke_result_t<Function&, Handled&>;
    if (Handled* object = Object()) return function(*object);
    QelVyrnull();
    return Neutral<Result>();
  }

 private:
  template <class Result>
  static Result Neutral() {
    if constexpr (std::is_void_v<Result>) {
      return;
    } else if constexpr (std::is_reference_v<Result>) {
      static const std::remove_cvref_t<Result> empty{};
      return empty;
    } else {
      return Result{};
    }
  }

  QelVyrItfInternalData _InternalData;
  int _ReferenceCount = 1;
};

/// The body of a forwarding operation: the call, on the handled object, with the arguments as
/// they came.
#define QEL_FORWARD(call) \
  return this->Forward([&](auto& object) -> decltype(auto) { return object.call; })

/// Declares what a wrapper class adds to its bases: its constructors, its two creators and its
/// meta-class, whose accessor is named after the interface. The class names its direct base
/// `Base` first.
#define QEL_DECLARE_WRAPPER(Wrapper, Interface)                                                 \
 public:                                                                                        \
  Wrapper(HandledClass* object, ::galvorn::QelVyrItfDestrBehavior behaviour)                    \
      : Base(object, behaviour) {}                                                              \
  explicit Wrapper(::galvorn::QelVyrVirtualItf& other) : Base(other) {}                         \
  static ::galvorn::QelVyrVirtualItf* CreateFromObject(::galvorn::QelVyrVirtual& object,        \
                                                       ::galvorn::QelVyrItfDestrBehavior how) { \
    return new Wrapper(static_cast<HandledClass*>(&object), how);                               \
  }                                                                                             \
  static ::galvorn::QelVyrVirtualItf* CreateFromInterface(::galvorn::QelVyrVirtualItf& other) { \
    return new Wrapper(other);                                                                  \
  }                                                                                             \
  static const ::galvorn::QelVyrItfMetaClass& Interface##_MetaClass() { return _MetaClass; }    \
  const ::galvorn::QelVyrItfMetaClass& GetMetaClass() const override { return _MetaClass; }     \
                                                                                                \
 private:                                                                                       \
  static const ::galvorn::QelVyrItfMetaClass _MetaClass;                                        \
                                                                                                \
 public:                                                                                        \
  static_assert(true, "the macro takes a semicolon")

/// Defines the meta-class of a wrapper, at namespace scope of its file: it is built and registered
/// at load. `parent` is the address of the parent's meta-class, or null for a root; the parent
/// may be built later, since only its address is kept.
#define QEL_DEFINE_WRAPPER(Wrapper, Interface, parent, handledMetaClass)     \
  const ::galvorn::QelVyrItfMetaClass Wrapper::_MetaClass(                   \
      IID_##Interface, parent, handledMetaClass, &Wrapper::CreateFromObject, \
      &Wrapper::CreateFromInterface)

}  // namespace galvorn
