#pragma once

#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/replay/replay_extension.h"

namespace galvorn {

/// The replay extension of this library: it tells a replay where the loaders are.
/// The dictionary knows it as the late type "QelFrFOpStreamFactory".
class QelFrFOpStreamFactory : public QelExtVyrReplay {
  QEL_DECLARE_COMPONENT(QelFrFOpStreamFactory, QelExtVyrReplay);

  static const GUID& ClassId() { return MetaObject()->GetClassId(); }

  /// The body of an operator's `IsRecordable`: sets its two outputs and answers a new extension.
  static QelExtVyrReplay* ForRecording(short& levelOfRuntime, short& versionOfStream, short level,
                                       short version);

  /// The same library for every identifier.
  void GetSharedlibOfOperator(const char* identifier, char*& name) override;

  /// For information only: it is not the list of loaders, which are found by name.
  long GetAvailableOperators(QelListValQelString& identifiers) override;

  bool HasOwnFormat() const override { return false; }
};

/// Creates stream factories for the dictionary.
class QelFrFOpStreamFactoryCreate : public QelBaseUnknown {
  QEL_DECLARE_META_OBJECT(QelFrFOpStreamFactoryCreate, QelBaseUnknown, QelClassExtension,
                          "QelFrFOpStreamFactory");

  static const GUID& ClassId() { return MetaObject()->GetClassId(); }

  /// A new creator, with one reference.
  static QelBaseUnknown* CreateItself();

  /// Stores a new stream factory as a `QelBaseUnknown*` with one reference, and answers 0.
  long CreateInstance(void** instance);
};

/// Sets `name` to the name of this library, as a `new[]` text that the caller frees.
void GetGalvornOperatorsSharedlib(char*& name);

/// Present a stream factory as a `QelIVyrStreamFactory`, and a creator as a `QelICreateInstance`.
QelBaseUnknown* CreateTIEQelIVyrStreamFactoryQelFrFOpStreamFactory(QelBaseUnknown* object,
                                                                   QelBaseUnknown* outer);
QelBaseUnknown* CreateTIEQelICreateInstanceQelFrFOpStreamFactoryCreate(QelBaseUnknown* object,
                                                                       QelBaseUnknown* outer);

}  // namespace galvorn
