// The copy of a chain into another factory.

#include <unordered_set>

#include "curve/composite/chain/chain.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

/// Replaces those entries, with their p-curves and edge curves, by their images under one run.
void CopyEntries(QelCloneManager& manager, const std::vector<int>& entries, ChainParts& parts) {
  // Clone empties both companion lists when the chain lacks either, so testing one of them covers
  // both.
  const bool hasSupports = !parts.pCurves.empty();
  for (const int i : entries) {
    manager.Add(parts.curves[i]);
    if (!hasSupports) continue;
    manager.Add(parts.edgeCurves[i]);
    manager.Add(parts.pCurves[i]);
  }
  manager.Run();
  for (const int i : entries) {
    parts.curves[i] = manager.ReadImage(parts.curves[i]);
    if (!hasSupports) continue;
    // An entry may lack these though its chain has them; its null then stays null and is not
    // looked up.
    if (parts.edgeCurves[i]) parts.edgeCurves[i] = manager.ReadImage(parts.edgeCurves[i]);
    if (parts.pCurves[i]) parts.pCurves[i] = manager.ReadImage(parts.pCurves[i]);
  }
}

}  // namespace

QelFrFCompositeCurve* Chain::Clone(QelCloneManager& manager, int mode,
                                   QelListPtrQelCurve* newCurves) const {
  // The mode is read by decimal digits: the units choose which entries are copied, the tens
  // whether each is copied in a run of its own. Mode 12, for example, gives 2 for the first test
  // and 10 for the second.
  const bool repeatsOnly = mode % 10 == kCloneRepeatsOnly;
  const bool eachApart = mode % 100 / 10 * 10 == kCloneEachApart;
  ChainParts parts = ChainParts::Of(*this);
  if (!_PCurves || !_EdgeCurves) {
    parts.pCurves.clear();
    parts.edgeCurves.clear();
  }

  std::vector<int> copied;
  QelRawCollint duplicated;
  std::unordered_set<const QelCurve*> seen;
  for (int i = 0; i < Count(); ++i) {
    // With repeats only, the first use of a curve keeps the original and later uses are copied:
    // curves A, B, A give copied = {2} and duplicated = 0, 0, 1.
    const bool copy = !repeatsOnly || !seen.insert(parts.curves[i]).second;
    if (copy) copied.push_back(i);
    duplicated.Append(copy ? 1 : 0);
  }

  if (eachApart) {
    for (const int i : copied) {
      // A new manager per entry keeps the runs independent. Only this path fills newCurves.
      QelCloneManager own(manager.GetFactory());
      CopyEntries(own, {i}, parts);
      if (newCurves) newCurves->Append(parts.curves[i]);
    }
  } else if (!copied.empty()) {
    CopyEntries(manager, copied, parts);
  }
  for (int i = 0; i < Count(); ++i) {
    // Limits refer to a curve, so they have to follow the image that took its place.
    if (parts.curves[i]) parts.limits[i].SetReference(parts.curves[i]->GetParamReference());
  }

  Ref clone = Create(parts);
  clone->SetSoftwareConfiguration(GetSoftwareConfiguration());
  clone->SetFactory(manager.GetFactory());
  clone->_Duplicated = std::move(duplicated);
  clone->SetClosed(_Closed);
  clone->SetPackIndexes(_PackIndexes);
  return clone.Detach();
}

}  // namespace galvorn
