/*
 * Records journal items as pairs of persistent tags, reads them back by rank, and hands a journal
 * over to the data that will own it.
 */
#include "galvorn/platform/topology/top_data.h"

#include "galvorn/platform/topology/cells.h"
#include "platform/topology/checks.h"

namespace galvorn {

void QelVyrJournalList::ReportItem(int type, const QelCell* from, const QelCell* to) {
  _Items.push_back({type, from ? from->GetPersistentTag() : 0, to ? to->GetPersistentTag() : 0});
}

const QelVyrJournalList::Item& QelVyrJournalList::GetItem(int rank) const {
  return _Items[topology_checks::IndexOfRank(rank, GetSize())];
}

void QelTopData::AdoptJournal(QelVyrJournalList* journal) {
  // Resetting to the pointer already owned would delete the journal being kept.
  if (journal != _OwnedJournal.get()) _OwnedJournal.reset(journal);
  _Journal = journal;
}

}  // namespace galvorn
