/*
 * Creates the second-generation cleaner whose implementation matches the level of the
 * configuration in use, taking a default configuration when the caller gives none.
 */
#include "curve/cleaning/cleaner/first_cleaner.h"
#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/platform/topology/top_data.h"

namespace galvorn {

QelCCVCleanerV2* CreateCCVCleanerV2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    QelFrFCompositeCurve* chain, QelVyrJournalList* journal) {
  QelSoftwareConfiguration* inUse = configuration ? configuration : GetVyrSoftwareConfiguration(0);
  QelTopData data(inUse, journal);
  // The journal is made here just for a recording that names the cleaner; a caller's own journal
  // takes precedence.
  if (!journal && IsCCVCleanerKeepName()) data.AdoptJournal(new QelVyrJournalList(inUse));

  QelCCVCleanerV2* cleaner = nullptr;
  if (GetVyrLevel(inUse, "") >= QelVyrVersionLevel_CleanCurve_OptimLocGlob) {
    cleaner = new QelCCVCleanerV2Cx6(factory, &data, chain);
  } else {
    cleaner = new QelCCVCleanerV2Cx2(factory, &data, chain);
  }
  if (cleaner) cleaner->SetSoftwareConfiguration(configuration);
  if (!configuration) inUse->Release();
  return cleaner;
}

}  // namespace galvorn
