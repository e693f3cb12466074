#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace galvorn {

/// The identifier of a class or an interface: a hash of its name, made at compile time.
struct GUID {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  /// Two 64-bit Fowler-Noll-Vo hashes of the name (the variants 1 and 1a).
  static constexpr GUID FromName(const char* name) {
    constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325;
    constexpr std::uint64_t kPrime = 0x100000001b3;
    GUID id{kOffsetBasis, kOffsetBasis};
    for (; *name; ++name) {
      const auto byte = static_cast<unsigned char>(*name);
      id.high = (id.high * kPrime) ^ byte;
      id.low = (id.low ^ byte) * kPrime;
    }
    return id;
  }

  friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using IID = GUID;

/// The part that a class plays among components.
enum ENUMTypeOfClass {
  QelClassImplementation = 1,
  QelClassInterface = 2,
  QelClassExtension = 3,
  QelClassAdapter = 4,
  QelClassTie = 6,
};

/// Describes a component, an interface or an error class at run time.
class QelMetaClass {
 public:
  /// Prefer `fct_RetrieveMetaObject`, which keeps one meta-object for each name.
  QelMetaClass(const char* name, ENUMTypeOfClass kind, const QelMetaClass* parent,
               const char* secondName);
  /// The meta-object of a tie: it bears the interface's name and the implementation's late type.
  QelMetaClass(const IID& iid, const char* interfaceName, const QelMetaClass* interface,
               const QelMetaClass* implementation, ENUMTypeOfClass kind);
  QelMetaClass(const QelMetaClass&) = delete;
  QelMetaClass& operator=(const QelMetaClass&) = delete;

  const char* GetName() const { return _Name.c_str(); }
  const GUID& GetClassId() const { return _ClassId; }
  ENUMTypeOfClass GetKind() const { return _Kind; }
  const QelMetaClass* GetParent() const { return _Parent; }
  /// The name under which the dictionary lists the class: that of the class it extends, or its own.
  const char* GetLateType() const { return _LateType.c_str(); }

  /// Whether this class or one of its ancestors has that name.
  bool IsAKindOf(const char* name) const;
  /// Whether this class or one of its ancestors has that identifier.
  bool IsAKindOf(const GUID& classId) const;

 private:
  std::string _Name;
  std::string _LateType;
  GUID _ClassId;
  ENUMTypeOfClass _Kind;
  const QelMetaClass* _Parent;
};

/// The one meta-object of that name, made by the first call. Safe in static initialisers.
/// `secondName` names the class that an extension or adapter extends, else it is "QelNull".
QelMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                     const QelMetaClass* parent, const char* secondName = "QelNull",
                                     const char* library = "", std::size_t size = 0);

/// Gives a class its `MetaObject` and `GetMetaObject`. What follows it is public.
#define QEL_DECLARE_META_OBJECT(Class, Parent, kind, secondName)                           \
 public:                                                                                   \
  static ::galvorn::QelMetaClass* MetaObject() {                                           \
    static ::galvorn::QelMetaClass* const metaObject =                                     \
        ::galvorn::fct_RetrieveMetaObject(#Class, kind, Parent::MetaObject(), secondName); \
    return metaObject;                                                                     \
  }                                                                                        \
  ::galvorn::QelMetaClass* GetMetaObject() const override { return MetaObject(); }         \
  static_assert(true, "the macro takes a semicolon")

}  // namespace galvorn
