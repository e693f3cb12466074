#pragma once

namespace galvorn {

/// For a loader that meets a record newer than the newest version it knows: traces a caution under
/// the loader's name and makes an error report. The loader then reads on.
void QelCautionIfNewerRecord(const char* loaderName, int versionOfStream, int knownVersion);

}  // namespace galvorn
