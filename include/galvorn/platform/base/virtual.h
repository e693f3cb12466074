#pragma once

#include <cstddef>

namespace galvorn {

/// Describes a class derived from `QelVyrVirtual` at run time.
class QelVyrVirtualMetaClass {
 public:
  /// The name must outlive the meta-class. The root class has no parent.
  constexpr QelVyrVirtualMetaClass(const char* name, const QelVyrVirtualMetaClass* parent,
                                   std::size_t size)
      : _Name(name), _Parent(parent), _Size(size) {}
  QelVyrVirtualMetaClass(const QelVyrVirtualMetaClass&) = delete;
  QelVyrVirtualMetaClass& operator=(const QelVyrVirtualMetaClass&) = delete;

  const char* GetName() const { return _Name; }
  const QelVyrVirtualMetaClass* GetParent() const { return _Parent; }
  /// The size of an object of the class, in bytes.
  std::size_t GetSize() const { return _Size; }

  /// Whether this class is that one or derives from it.
  bool IsAKindOf(const char* name) const;
  bool IsAKindOf(const QelVyrVirtualMetaClass& other) const;

 private:
  const char* _Name;
  const QelVyrVirtualMetaClass* _Parent;
  std::size_t _Size;
};

/// The root of the polymorphic classes that have one owner. Objects may live on the stack.
class QelVyrVirtual {
 public:
  virtual ~QelVyrVirtual();

  static const QelVyrVirtualMetaClass& StaticMetaClass();
  static const QelVyrVirtualMetaClass& QelVyrVirtual_MetaClass() { return StaticMetaClass(); }
  virtual const QelVyrVirtualMetaClass& GetMetaClass() const;

  /// The bytes that the object holds outside itself; 0 unless its class counts them.
  virtual std::size_t GetDynamicMemoryBytes() const;
  /// The size that the meta-class gives.
  virtual std::size_t GetStaticMemoryBytes() const;

  /// The name of the nearest class that has `QEL_DECLARE_CLASS`.
  const char* IsA() const { return GetMetaClass().GetName(); }
  const char* ClassName() const { return IsA(); }
  /// Whether the object is of that class or of one derived from it.
  bool IsAKindOf(const char* name) const { return GetMetaClass().IsAKindOf(name); }

 protected:
  QelVyrVirtual() = default;
  QelVyrVirtual(const QelVyrVirtual&) = default;
  QelVyrVirtual& operator=(const QelVyrVirtual&) = default;
};

/// Gives a class derived from `QelVyrVirtual` its meta-class. What follows it is public.
/// A hidden implementation omits it, and so answers to the name of its public class.
#define QEL_DECLARE_CLASS(Class, Parent)                                                         \
 public:                                                                                         \
  static const ::galvorn::QelVyrVirtualMetaClass& StaticMetaClass() {                            \
    static const ::galvorn::QelVyrVirtualMetaClass metaClass(#Class, &Parent::StaticMetaClass(), \
                                                             sizeof(Class));                     \
    return metaClass;                                                                            \
  }                                                                                              \
  static const ::galvorn::QelVyrVirtualMetaClass& Class##_MetaClass() {                          \
    return StaticMetaClass();                                                                    \
  }                                                                                              \
  const ::galvorn::QelVyrVirtualMetaClass& GetMetaClass() const override {                       \
    return StaticMetaClass();                                                                    \
  }                                                                                              \
  static_assert(true, "the macro takes a semicolon")

/// Marks a record that lives as long as the library.
///
/// Every registry and meta-class is built on first use, so static initialisers may call them in any
/// order. Registries take a mutex; all other objects serve one thread at a time.
class QelStaticVyr {};

/// Announces a library to the platform, which has nothing to do about it.
inline void QelVyrDeclareLibraryLoading(int /*libraryNumber*/) {}

}  // namespace galvorn
