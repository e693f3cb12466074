/*
 * Places instances in a grid, columns by profile key and rows by center key, and computes their
 * results in batches on demand. Subscribe gives an instance its cell and files it in _Pending.
 * GetResult looks for a stored result, then GatherBatch picks the pending instances that can be
 * built together, and RunBatch hands their keys to the creators, which write back through
 * SetResult. These steps share the batch members, so a computation that may start another batch
 * has to save and restore them. Grid indices count from 0, places within a batch from 1.
 */
#include <algorithm>
#include <memory>

#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"

namespace galvorn {

/// What a nested `GetResult` must not leave changed.
struct QelExtruder::BatchState {
  int kind;
  QelRawCollint columns, rows;
  // The first candidate met in each batch column and each batch row. Entry i - 1 belongs to place
  // i of the lists above, because vectors count from 0.
  std::vector<QelExtrudedInstance*> columnCells, rowCells;
  // The cells that may take a result, a subset of the batch's columns times its rows.
  std::unordered_set<const QelExtrudedInstance*> candidate;
};

// The two pointers get different multipliers so that swapping them changes the hash: hashes 2 and
// 3 with kind 1 give 62 + 21 + 1 = 84, swapped 93 + 14 + 1 = 108.
std::size_t QelExtruder::GroupHash::operator()(const GroupKey& key) const {
  return QelVyrHashTableBase::HashKeyFunction(key.related) * 31u +
         QelVyrHashTableBase::HashKeyFunction(key.key) * 7u + static_cast<unsigned>(key.kind);
}

// P-curves are grouped by their related surface and the key they have in common, the center for
// parallel ones and the profile for meridian ones; other kinds form one group per kind.
// UnSubscribe and GatherBatch compute the key again to find the group, so an instance must keep
// its kind, related entry and keys while it is pending.
QelExtruder::GroupKey QelExtruder::GroupOf(const QelExtrudedInstance* instance) {
  switch (instance->GetKind()) {
    case KindParallelPCurve:
      return {instance->GetKind(), instance->GetRelated(), instance->GetCenterKey()};
    case KindMeridianPCurve:
      return {instance->GetKind(), instance->GetRelated(), instance->GetProfileKey()};
    default:
      return {instance->GetKind(), nullptr, nullptr};
  }
}

QelExtruder::BatchState QelExtruder::SaveBatch() const {
  return {_BatchKind, _BatchColumns, _BatchRows, _BatchColumnCells, _BatchRowCells, _Candidate};
}

// Moves the lists out of the state, so a saved state serves for one restore.
void QelExtruder::RestoreBatch(BatchState& state) {
  _BatchKind = state.kind;
  _BatchColumns = std::move(state.columns);
  _BatchRows = std::move(state.rows);
  _BatchColumnCells = std::move(state.columnCells);
  _BatchRowCells = std::move(state.rowCells);
  _Candidate = std::move(state.candidate);
}

// Tests against the capacities, not the counts, so a cell that is allotted but unused also reads
// as null.
QelExtrudedInstance* QelExtruder::Cell(int column, int row) const {
  if (column < 0 || row < 0 || column >= _ColumnCapacity || row >= _RowCapacity) return nullptr;
  return _Cells[CellIndex(column, row)];
}

// Finds or adds the column and row of the instance's keys. The first instance in a cell becomes
// its reference; with shared center geometry a later one with the same keys gets the same
// coordinates but is not stored, and reaches the result through the reference.
void QelExtruder::Subscribe(QelExtrudedInstance* instance) {
  if (!instance) return QelVyrnull();
  int c = _ColumnKeys.Locate(instance->GetProfileKey());
  int r = _RowKeys.Locate(instance->GetCenterKey());
  // Locate counts from 1 and gives 0 for an unknown key. A new key is expected at the end, so the
  // third distinct profile key gets 3 here and column 2 after the decrement below.
  if (c == 0) {
    _ColumnKeys.Insert(instance->GetProfileKey());
    c = _ColumnKeys.Count();
  }
  if (r == 0) {
    _RowKeys.Insert(instance->GetCenterKey());
    _RowKeyHistory.Insert(instance->GetCenterKey());
    _RowOrder.push_back(instance->GetCenterKey());
    // Row numbers come from _RowOrder, not from _RowKeys, because without sharing one center key
    // can own several rows.
    r = static_cast<int>(_RowOrder.size());
  } else {
    // The first row of the key; without sharing a taken cell sends the instance to a new row.
    r = static_cast<int>(std::find(_RowOrder.begin(), _RowOrder.end(), instance->GetCenterKey()) -
                         _RowOrder.begin()) +
        1;
  }
  --c, --r;
  UpdateSize();
  // With rows for A and B and cell (0, 0) taken, another instance of column 0 and center A turns
  // the row order into A, B, A and lands in row 2. One of column 1 and center A still fits in row
  // 0.
  if (Cell(c, r) && !ShareCenterGeometry()) {
    _RowOrder.push_back(instance->GetCenterKey());
    r = static_cast<int>(_RowOrder.size()) - 1;
    // The new row may lie past the capacity, and the cell is written directly below, so the table
    // has to grow first.
    UpdateSize();
  }
  if (!Cell(c, r)) {
    _Cells[CellIndex(c, r)] = instance;
    _Pending[GroupOf(instance)].insert(instance);
  }
  instance->SetCell(c, r);
}

// Clears the cell only if this instance is its reference; one that merely shares the cell leaves
// the table as it is. The group may have dropped the instance already, once it had a result, and
// erasing it again does nothing.
void QelExtruder::UnSubscribe(QelExtrudedInstance* instance) {
  if (!instance) return QelVyrnull();
  const int c = instance->GetColumn(), r = instance->GetRow();
  if (Cell(c, r) == instance) {
    _Cells[CellIndex(c, r)] = nullptr;
    const auto group = _Pending.find(GroupOf(instance));
    if (group != _Pending.end()) group->second.erase(instance);
    _Candidate.erase(instance);
  }
}

QelExtrudedInstance* QelExtruder::GetRefInstance(const QelExtrudedInstance* instance) const {
  if (!instance) {
    QelVyrnull();
    return nullptr;
  }
  return Cell(instance->GetColumn(), instance->GetRow());
}

// Grows the table when a count passes its capacity. One step is enough because Subscribe adds at
// most one column and one row between calls. From zero capacity the first instance allots 64
// columns and 4 rows; the 65th column makes it 128 wide.
void QelExtruder::UpdateSize() {
  _ColumnCount = _ColumnKeys.Count();
  _RowCount = static_cast<int>(_RowOrder.size());
  if (_ColumnCount <= _ColumnCapacity && _RowCount <= _RowCapacity) return;
  const int columns =
      _ColumnCount > _ColumnCapacity ? std::max(2 * _ColumnCapacity, 64) : _ColumnCapacity;
  const int rows = _RowCount > _RowCapacity ? std::max(2 * _RowCapacity, 4) : _RowCapacity;
  std::vector<QelExtrudedInstance*> cells(static_cast<std::size_t>(columns) * rows, nullptr);
  for (int r = 0; r < _RowCapacity; ++r) {
    // The index depends on the width, so cells are copied one at a time: at a new width of 128,
    // cell (3, 1) goes to 131. CellIndex still uses the old width here, which is why the
    // capacities change last.
    for (int c = 0; c < _ColumnCapacity; ++c) cells[columns * r + c] = _Cells[CellIndex(c, r)];
  }
  _Cells = std::move(cells);
  _ColumnCapacity = columns;
  _RowCapacity = rows;
}

QelPGMExtruded* QelExtruder::Locate(QelGeometry* geometry1, QelGeometry* geometry2) {
  if (!_ExtrudedByPair) {
    QelVyrnull();
    return nullptr;
  }
  // Without sharing, a registered pair is deliberately not found, so callers get no existing
  // object to reuse.
  if (!ShareCenterGeometry()) return nullptr;
  QelPGMExtruded* found = nullptr;
  return _ExtrudedByPair->LocateItemAssoc1ReturnBoolean(geometry1, geometry2, found) ? found
                                                                                     : nullptr;
}

void QelExtruder::Append(QelGeometry* geometry1, QelGeometry* geometry2, QelPGMExtruded* extruded) {
  if (!_ExtrudedByPair) return QelVyrnull();
  _ExtrudedByPair->Insert(geometry1, geometry2, extruded);
}

// Removes the pair only while it still leads to this object; an entry that names another one
// stays.
void QelExtruder::Withdraw(QelGeometry* geometry1, QelGeometry* geometry2,
                           const QelPGMExtruded* extruded) {
  QelPGMExtruded* found = nullptr;
  if (_ExtrudedByPair &&
      _ExtrudedByPair->LocateItemAssoc1ReturnBoolean(geometry1, geometry2, found) &&
      found == extruded) {
    _ExtrudedByPair->Remove(geometry1, geometry2);
  }
}

// Turns a place in the batch into its grid cell. Columns and rows are collected separately, so
// their product can have holes: candidates at (0, 0) and (1, 1) span four places, and the other
// two give null. SetResult then stores nothing there.
QelExtrudedInstance* QelExtruder::GetBatchCell(int i, int j) const {
  if (i < 1 || j < 1 || i > _BatchColumns.Size() || j > _BatchRows.Size()) {
    QelVyrnull();
    return nullptr;
  }
  const int column = _BatchColumns[i], row = _BatchRows[j];
  QelExtrudedInstance* cell = Cell(column, row);
  // Only the cells that were candidates of the batch take a result.
  return cell && _Candidate.count(cell) ? cell : nullptr;
}

void QelExtruder::SetResult(int i, int j, QelGeometry* result) {
  if (QelExtrudedInstance* cell = GetBatchCell(i, j)) cell->SetResult(result);
}

// P-curves must agree on the related surface and on the one center or profile that their creator
// takes. The other kinds need only the same kind and no result yet.
bool QelExtruder::IsCandidate(const QelExtrudedInstance* cell,
                              const QelExtrudedInstance* asking) const {
  if (!cell || cell->GetCurrentResult() || cell->GetKind() != asking->GetKind()) return false;
  if (asking->GetKind() == KindParallelPCurve) {
    return cell->GetRelated() == asking->GetRelated() &&
           cell->GetCenterKey() == asking->GetCenterKey();
  }
  if (asking->GetKind() == KindMeridianPCurve) {
    return cell->GetRelated() == asking->GetRelated() &&
           cell->GetProfileKey() == asking->GetProfileKey();
  }
  return true;
}

void QelExtruder::GatherBatch(const QelExtrudedInstance* asking) {
  _BatchKind = asking->GetKind();
  _BatchColumns.RemoveAll();
  _BatchRows.RemoveAll();
  _BatchColumnCells.clear();
  _BatchRowCells.clear();
  _Candidate.clear();
  // The group holds every reference instance that could be a candidate; those that got a result
  // since leave it. The cells are then taken column by column, and row by row within a column.
  std::unordered_set<QelExtrudedInstance*>& group = _Pending[GroupOf(asking)];
  std::vector<QelExtrudedInstance*> candidates;
  for (auto member = group.begin(); member != group.end();) {
    if ((*member)->GetCurrentResult()) {
      member = group.erase(member);
      continue;
    }
    if (IsCandidate(*member, asking)) candidates.push_back(*member);
    ++member;
  }
  // The group is a hash set with no useful order. Sorting makes the batch order follow the grid,
  // and brings equal columns together, on which the test against the last column below relies.
  std::sort(candidates.begin(), candidates.end(), [](const auto* a, const auto* b) {
    return a->GetColumn() != b->GetColumn() ? a->GetColumn() < b->GetColumn()
                                            : a->GetRow() < b->GetRow();
  });
  std::unordered_map<int, int> rowPlace;
  for (QelExtrudedInstance* cell : candidates) {
    _Candidate.insert(cell);
    if (_BatchColumns.IsEmpty() || _BatchColumns[_BatchColumns.Size()] != cell->GetColumn()) {
      _BatchColumns.Append(cell->GetColumn());
      _BatchColumnCells.push_back(cell);
    }
    // Rows recur in different columns, so a map filters the repeats. Candidates (0, 2), (0, 5),
    // (1, 1) and (1, 5) give columns 0, 1 and rows 2, 5, 1.
    if (rowPlace.emplace(cell->GetRow(), _BatchRows.Size() + 1).second) {
      _BatchRows.Append(cell->GetRow());
      _BatchRowCells.push_back(cell);
    }
  }
}

namespace {
// A result that is not a surface counts as not on a plane.
bool IsOnPlane(const QelGeometry* result) {
  const auto* surface = QelCast<QelSurface>(result);
  return surface && surface->GetBasicSurface()->IsATypeOf(QelPlaneType);
}
}  // namespace

/// Parallel surfaces: the profiles of the batch's columns along the centres of its rows.
void QelExtruder::RunParallelSurfaceBatch() {
  const int columns = _BatchColumns.Size(), rows = _BatchRows.Size();
  QelListPtrQelEdgeCurve profiles(_ColumnKeys.Count()), centers(_RowKeyHistory.Count());
  QelListPtrQelCrvLimits profileLimits, centerLimits;
  for (int i = 1; i <= columns; ++i) {
    // The cast is unchecked: cells of this kind have to be QelExtrudedSurface. The limits of a
    // column's first cell serve the whole column, and likewise for rows below.
    auto* cell = static_cast<QelExtrudedSurface*>(_BatchColumnCells[i - 1]);
    profiles.Append(QelCast<QelEdgeCurve>(cell->GetProfileKey()));
    profileLimits.Append(cell->GetProfileLimits());
  }
  for (int j = 1; j <= rows; ++j) {
    auto* cell = static_cast<QelExtrudedSurface*>(_BatchRowCells[j - 1]);
    centers.Append(QelCast<QelEdgeCurve>(cell->GetCenterKey()));
    centerLimits.Append(cell->GetCenterLimits());
  }
  CreateParallelSurfaces(profiles, profileLimits, centers, centerLimits);
}

/// Top surfaces: the surfaces of the batch's columns carried to the points of its rows.
void QelExtruder::RunTopSurfaceBatch() {
  const int columns = _BatchColumns.Size(), rows = _BatchRows.Size();
  QelListPtrQelSurface surfaces;
  QelListPtrQelMacroPoint points;
  for (int i = 1; i <= columns; ++i)
    surfaces.Append(QelCast<QelSurface>(_BatchColumnCells[i - 1]->GetProfileKey()));
  for (int j = 1; j <= rows; ++j)
    points.Append(QelCast<QelMacroPoint>(_BatchRowCells[j - 1]->GetCenterKey()));
  CreateTopSurfaces(surfaces, points);
}

/// P-curves on the top surfaces: the p-curves of the batch's columns carried to the points of its
/// rows, each on the top surface of its cell, built first where it is missing.
void QelExtruder::RunPCurveOnTopBatch() {
  const int columns = _BatchColumns.Size(), rows = _BatchRows.Size();
  QelListPtrQelPCurve pcurves;
  QelListPtrQelCrvLimits limits;
  QelListPtrQelMacroPoint points;
  QelListPtrQelSurface surfaces;
  for (int i = 1; i <= columns; ++i) {
    auto* cell = static_cast<QelExtrudedCurve*>(_BatchColumnCells[i - 1]);
    pcurves.Append(QelCast<QelPCurve>(cell->GetProfileKey()));
    limits.Append(cell->GetLimits());
  }
  for (int j = 1; j <= rows; ++j)
    points.Append(QelCast<QelMacroPoint>(_BatchRowCells[j - 1]->GetCenterKey()));
  // The related entries are collected before any GetResult call, because GetBatchCell reads the
  // batch members that a nested batch would replace.
  std::vector<QelExtruded*> tops;
  for (int j = 1; j <= rows; ++j) {
    for (int i = 1; i <= columns; ++i) {
      QelExtrudedInstance* cell = GetBatchCell(i, j);
      // A hole keeps its place as null, so the surface for (i, j) stays at (j - 1) * columns + i;
      // with 3 columns, (2, 2) is the fifth.
      tops.push_back(cell ? cell->GetRelated() : nullptr);
    }
  }
  BatchState saved = SaveBatch();  // the top surfaces may build batches of their own
  for (QelExtruded* top : tops)
    surfaces.Append(top ? QelCast<QelSurface>(top->GetResult()) : nullptr);
  // The creator stores its results through the batch members, so they must describe this batch
  // again before it runs.
  RestoreBatch(saved);
  CreatePCurvesOnTop(pcurves, limits, surfaces, points);
}

/// Parallel or meridian p-curves on the surface that the asking cell is related to, built first
/// where it is missing. False, with the asking cell given a null result, when there is no surface.
bool QelExtruder::RunPCurveOnSurfaceBatch(QelExtrudedInstance* asking) {
  const int columns = _BatchColumns.Size(), rows = _BatchRows.Size();
  auto* related = asking->GetRelated();
  QelGeometry* support = nullptr;
  if (related) {
    BatchState saved = SaveBatch();
    support = related->GetResult();
    RestoreBatch(saved);
  }
  if (!support) {
    asking->SetResult(nullptr);
    return false;
  }
  if (IsOnPlane(support)) {
    QelListPtrQelPointOnEdgeCurve points;
    // Parallel p-curves vary the point by column along one center; meridian ones vary it by row
    // along one profile. The fixed curve and its limits come from the asking cell.
    if (asking->GetKind() == KindParallelPCurve) {
      for (int i = 1; i <= columns; ++i) {
        points.Append(QelCast<QelPointOnEdgeCurve>(_BatchColumnCells[i - 1]->GetProfileKey()));
      }
      CreateParallelPCurves(points, QelCast<QelEdgeCurve>(asking->GetCenterKey()),
                            static_cast<QelExtrudedCurve*>(asking)->GetLimits(),
                            QelCast<QelSurface>(support));
    } else {
      for (int j = 1; j <= rows; ++j) {
        points.Append(QelCast<QelPointOnEdgeCurve>(_BatchRowCells[j - 1]->GetCenterKey()));
      }
      CreateMeridianPCurves(QelCast<QelEdgeCurve>(asking->GetProfileKey()),
                            static_cast<QelExtrudedCurve*>(asking)->GetLimits(), points,
                            QelCast<QelSurface>(support));
    }
  }
  ProjectPCurvesOnLeadingSurface();
  return true;
}

/// Parallel curves: the points of the batch's columns along the centres of its rows.
void QelExtruder::RunParallelCurveBatch() {
  const int columns = _BatchColumns.Size(), rows = _BatchRows.Size();
  QelListPtrQelPoint points;
  QelListPtrQelEdgeCurve centers;
  QelListPtrQelCrvLimits limits;
  for (int i = 1; i <= columns; ++i)
    points.Append(QelCast<QelPoint>(_BatchColumnCells[i - 1]->GetProfileKey()));
  for (int j = 1; j <= rows; ++j) {
    auto* cell = static_cast<QelExtrudedCurve*>(_BatchRowCells[j - 1]);
    centers.Append(QelCast<QelEdgeCurve>(cell->GetCenterKey()));
    limits.Append(cell->GetLimits());
  }
  CreateParallelCurves(points, centers, limits);
}

QelGeometry* QelExtruder::RunBatch(QelExtrudedInstance* asking) {
  switch (asking->GetKind()) {
    case KindParallelSurface:
      RunParallelSurfaceBatch();
      break;
    case KindTopSurface:
      RunTopSurfaceBatch();
      break;
    case KindPCurveOnTop:
      RunPCurveOnTopBatch();
      break;
    case KindParallelPCurve:
    case KindMeridianPCurve:
      if (!RunPCurveOnSurfaceBatch(asking)) return nullptr;
      break;
    case KindParallelCurve:
      RunParallelCurveBatch();
      break;
    default:
      break;
  }
  return asking->GetCurrentResult();
}

// Moves p-curves that lie on another support onto the surface of the batch's first column cell. A
// p-curve is replaced only when its projection gives exactly one curve; with none or several it
// stays as it was.
void QelExtruder::ProjectPCurvesOnLeadingSurface() {
  QelExtrudedInstance* leading = _BatchColumnCells.empty() ? nullptr : _BatchColumnCells.front();
  if (!leading || !leading->GetRelated()) return;
  auto* s = QelCast<QelSurface>(leading->GetRelated()->GetResult());
  if (!s) return;
  for (int j = 1; j <= _BatchRows.Size(); ++j) {
    for (int i = 1; i <= _BatchColumns.Size(); ++i) {
      QelExtrudedInstance* cell = GetBatchCell(i, j);
      auto* pcurve = cell ? QelCast<QelPCurve>(cell->GetCurrentResult()) : nullptr;
      if (!pcurve || pcurve->GetSupport() == s) continue;
      const QelCrvLimits limits = pcurve->GetLimits();
      const QelSurLimits surfaceLimits = s->GetMaxLimits();
      // The projection receives the addresses of both limits, which are declared before it and so
      // outlive it.
      std::unique_ptr<QelProjectionCrvSur> projection(QelCreateProjection(
          _Factory, _Configuration, pcurve, &limits, s, &surfaceLimits, nullptr, QelSkillAdvanced));
      projection->Run();
      if (projection->GetNumberOfCurves() == 1) {
        projection->BeginCurves();
        projection->NextCurve();
        cell->SetResult(projection->GetPCurve());
      }
    }
  }
}

// Tries the instance's own result, then that of its reference cell, and only then computes. A null
// result counts as not computed, so asking again after a failure runs a batch again.
QelGeometry* QelExtruder::GetResult(QelExtrudedInstance* instance) {
  if (!instance) {
    QelVyrnull();
    return nullptr;
  }
  if (QelGeometry* result = instance->GetCurrentResult()) return result;
  QelExtrudedInstance* cell = Cell(instance->GetColumn(), instance->GetRow());
  if (!cell) {
    QelVyrnull();
    return nullptr;
  }
  if (QelGeometry* shared = cell->GetCurrentResult()) {
    instance->SetResult(shared);
    return shared;
  }
  // One request fills the batch: with 3 profiles and 2 centers pending in 6 cells, the first call
  // can build six surfaces and later calls find theirs stored. Results go to the reference cell;
  // an instance sharing it picks up the stored one on its next call.
  GatherBatch(cell);
  return RunBatch(cell);
}

}  // namespace galvorn
