#include "galvorn/core/replay/loader.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {

void QelCautionIfNewerRecord(const char* loaderName, int versionOfStream, int knownVersion) {
  if (versionOfStream <= knownVersion) return;
  QelVyrOutput::GetOut() << loaderName << " CAUTION data level = " << versionOfStream << " > "
                         << knownVersion << "(software version)"
                         << " ==> data lost or misbehaviour\n";
  qelvyrerror();
}

}  // namespace galvorn
