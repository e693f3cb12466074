#pragma once

#include <typeinfo>

namespace galvorn {

/// The library under which `QEL_EXPORT_FUNCTION` registers.
inline constexpr const char* kQelOperatorsLibrary = "QelGalvornOperators";

/// Makes a function known by library and name while it lives. See `QEL_EXPORT_FUNCTION`.
class QelExportedFunction {
 public:
  /// The texts must outlive the object.
  template <class Signature>
  QelExportedFunction(const char* library, const char* name, Signature* function)
      : _Library(library),
        _Name(name),
        _Signature(typeid(Signature)),
        _Function(reinterpret_cast<Erased>(function)) {
    Register();
  }
  ~QelExportedFunction();
  QelExportedFunction(const QelExportedFunction&) = delete;
  QelExportedFunction& operator=(const QelExportedFunction&) = delete;

 private:
  template <class Signature>
  friend Signature* QelVyrDynamicFunction(const char* library, const char* name);

  using Erased = void (*)();

  void Register();
  static Erased Find(const char* library, const char* name, const std::type_info& signature);

  const char* _Library;
  const char* _Name;
  const std::type_info& _Signature;
  Erased _Function;
};

/// The exported function, or null when the library, the name or the signature differs.
/// `Signature` is a function type, such as `int(double)`.
///
/// No file is ever opened, so a name that was read from a stream cannot reach other code.
template <class Signature>
Signature* QelVyrDynamicFunction(const char* library, const char* name) {
  return reinterpret_cast<Signature*>(QelExportedFunction::Find(library, name, typeid(Signature)));
}

/// Exports a function under a library name. It stands beside the function, at namespace scope.
#define QEL_EXPORT_FUNCTION_IN(library, name) \
  static const ::galvorn::QelExportedFunction kExportOf##name(library, #name, &name)

/// Exports a function of the operators' library: every loader and stream reader has this line.
#define QEL_EXPORT_FUNCTION(name) QEL_EXPORT_FUNCTION_IN(::galvorn::kQelOperatorsLibrary, name)

}  // namespace galvorn
