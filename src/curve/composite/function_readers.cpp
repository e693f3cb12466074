#include "galvorn/curve/composite/function_readers.h"

#include <array>
#include <mutex>

#include "galvorn/platform/base/exported_function.h"

// The readers of the functions that the operators stream, by type number. Folders enter theirs
// from static initialisers, in any order; the table is made on first use.

namespace galvorn {

namespace {

/// Type numbers run from 0; the operators use a few below this bound.
constexpr int kTypeCount = 64;

struct ReaderTable {
  std::mutex mutex;
  std::array<QelMathFunctionReader, kTypeCount> readers{};
};

ReaderTable& Table() {
  static ReaderTable table;
  return table;
}

QelMathFunctionReader FindReader(short type) { return QelGetFunctionXUnStreamFrF(type); }

[[maybe_unused]] const bool kDomainRegistered = QelMathFunctionGeneral::RegisterStreamDomain(
    QelMathFunctionDomainType_GalvornOperators, FindReader);

}  // namespace

QelMathFunctionReader QelGetFunctionXUnStreamFrF(short type) {
  if (type < 0 || type >= kTypeCount) return nullptr;
  ReaderTable& table = Table();
  const std::lock_guard lock(table.mutex);
  return table.readers[type];
}
QEL_EXPORT_FUNCTION(QelGetFunctionXUnStreamFrF);

bool QelRegisterFunctionXReader(short type, QelMathFunctionReader reader) {
  if (type < 0 || type >= kTypeCount) return true;
  ReaderTable& table = Table();
  const std::lock_guard lock(table.mutex);
  table.readers[type] = reader;
  return true;
}

}  // namespace galvorn
