/*
 * Numbers distinct cells from 1 in the order they are added, and finds them again by cell or by
 * rank.
 */
#include "galvorn/platform/topology/cells.h"

namespace galvorn {

void QelCellHashTable::Add(const QelCell* cell) {
  if (cell && _Ranks.emplace(cell, Size() + 1).second) _Cells.Append(const_cast<QelCell*>(cell));
}

int QelCellHashTable::Locate(const QelCell* cell) const {
  const auto found = _Ranks.find(cell);
  return found == _Ranks.end() ? 0 : found->second;
}

QelCell* QelCellHashTable::Next(const QelCell* previous) const {
  const int rank = Locate(previous);
  // Null has rank 0 and so starts the walk at cell 1; an unknown cell also has rank 0 but ends it.
  if (rank == Size() || (previous && rank == 0)) return nullptr;
  return _Cells[rank + 1];
}

}  // namespace galvorn
