#include <cstring>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/topology/top_data.h"

namespace galvorn {

namespace {

/// Whether the replay recording asks for this cleaner by one of its names.
bool IsRecordedByName() {
  const char* keepName = QelVyrReplayRecord::GetKeepName();
  if (!keepName) return false;
  for (const char* name : {"QelCCVCleanerV2", "CCVCleanerV2", "CCVCleaner"}) {
    if (std::strcmp(keepName, name) == 0) return true;
  }
  return false;
}

}  // namespace

QelCCVCleanerV2* CreateCCVCleanerV2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    QelFrFCompositeCurve* chain, QelVyrJournalList* journal) {
  QelSoftwareConfiguration* inUse = configuration ? configuration : GetVyrSoftwareConfiguration(0);
  QelTopData data(inUse, journal);
  if (!journal && IsRecordedByName()) data.AdoptJournal(new QelVyrJournalList(inUse));

  QelCCVCleanerV2* cleaner = nullptr;
  if (GetVyrLevel(inUse, "") >= QelVyrVersionLevel_CleanCurve_OptimLocGlob) {
    cleaner = new QelCCVCleanerV2Cx6(factory, &data, chain);
  }
  if (cleaner) cleaner->SetSoftwareConfiguration(configuration);
  if (!configuration) inUse->Release();
  return cleaner;
}

}  // namespace galvorn
