/*
 * Removes chains and curves from the factory while sparing curves still in use, and builds new
 * chains out of the curves of existing ones. The chain deletions share one path: list the curves
 * to delete and the curves to keep, remove the chain objects, then leave the curves to
 * SubToolForDelMerge. The lists must be gathered first, since a removed chain can no longer be
 * read. Functions that replace a chain build the new one before the old one goes.
 */
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"

#include <algorithm>
#include <vector>

#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/hash_table.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"

namespace galvorn {
namespace QelCurvesImprovementUtilities {

namespace {

// The outermost call passes depth 1, so curves nested more than 25 levels deep are not opened
// further.
constexpr int kMaxComponentDepth = 25;

using CurveSet = QelVyrHashTableSmall<const QelCurve>;

void AppendCurvesOfChain(const QelFrFCompositeCurve* chain, QelListPtrQelCurve& curves) {
  if (!chain) return;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) curves.Append(chain->GetCurve(i));
}

int CurveCount(const QelFrFCompositeCurve* chain) { return chain ? chain->GetNumberOfCurves() : 0; }

/// The curve followed by its components, when it is merged; nothing for a curve no longer alive.
/// Lists are often gathered from chains released since: a curve removed already that lived on only
/// in such a chain went with it, and is neither asked its type nor removed again.
QelListPtrQelCurve Expansion(QelCurve* curve) {
  QelListPtrQelCurve expansion;
  if (!QelVyrValidObject(curve)) return expansion;
  if (dynamic_cast<QelEdgeCurve*>(curve)) {
    RecursiveAppendComponents(curve, 1, expansion);
  } else if (curve) {
    expansion.Append(curve);
  }
  return expansion;
}

/// The protected lists of the chain deletions: the curves of the three chains.
QelListPtrQelCurve ProtectedCurves(const QelFrFCompositeCurve* input,
                                   const QelFrFCompositeCurve* output,
                                   const QelFrFCompositeCurve* optional) {
  QelListPtrQelCurve kept(3 * (CurveCount(input) + CurveCount(output) + CurveCount(optional)));
  AppendCurvesOfChain(input, kept);
  AppendCurvesOfChain(output, kept);
  AppendCurvesOfChain(optional, kept);
  return kept;
}

// Compares the chain objects, not their curves: another chain that names the same curves may be
// removed, while the curves themselves are spared through the kept list.
bool IsProtectedChain(const QelFrFCompositeCurve* chain, const QelFrFCompositeCurve* input,
                      const QelFrFCompositeCurve* output, const QelFrFCompositeCurve* optional) {
  return chain == input || chain == output || chain == optional;
}

}  // namespace

// Appends the curve, then its components depth first. A plain curve adds nothing, so callers
// append it themselves. A component that is itself an aggregate is appended by the loop and again
// by its own call: A made of B and D, with B made of C, gives A, B, B, C, D. Users of the list
// must bear such duplicates.
int RecursiveAppendComponents(QelCurve* curve, int depth, QelListPtrQelCurve& curves) {
  if (depth > kMaxComponentDepth) return 3;
  const auto* aggregate = dynamic_cast<const QelEdgeCurve*>(curve);
  if (!aggregate) return 0;
  curves.Append(curve);
  for (QelCurve* component = aggregate->GetNextCurve(nullptr); component;
       component = aggregate->GetNextCurve(component)) {
    curves.Append(component);
    RecursiveAppendComponents(component, depth + 1, curves);
  }
  return 0;
}

// Adds to what the list already holds. Null curves are skipped, and a null chain returns 1.
int ExtractCurvesOfCCV(const QelFrFCompositeCurve* chain, QelListPtrQelCurve& curves) {
  if (!chain) return 1;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    QelCurve* curve = chain->GetCurve(i);
    if (!curve) continue;
    if (dynamic_cast<QelEdgeCurve*>(curve)) {
      RecursiveAppendComponents(curve, 1, curves);
    } else {
      curves.Append(curve);
    }
  }
  return 0;
}

// Works in two rounds, merged curves first and then whatever is left. The set `done` starts with
// the kept curves and takes in those handled on the way, so that a kept curve is not picked for
// removal and no curve is picked twice.
void SubToolForDelMerge(const QelGeoFactory* factory, const QelListPtrQelCurve& toDelete,
                        const QelListPtrQelCurve& kept) {
  if (!factory) return;
  CurveSet done(3 * kept.Size());
  for (const QelCurve* curve : kept) done.Insert(curve);

  QelListPtrQelCurve candidates = toDelete;
  candidates.RemoveDuplicates();

  // A curve is looked up before its type is asked, since a merged curve removed earlier may have
  // taken it along: a component it held that was already removed, and which no one else held,
  // went with it, whether or not the merged curve was removed whole.
  const auto gone = [&](const QelCurve* curve) {
    return !curve || done.Contains(curve) || !QelVyrValidObject(curve);
  };
  for (QelCurve* curve : candidates) {
    if (gone(curve) || !dynamic_cast<QelMergedCurve*>(curve)) continue;
    const QelListPtrQelCurve members = Expansion(curve);
    bool sharesMember = false;
    for (const QelCurve* member : members) sharesMember = sharesMember || done.Contains(member);
    // Take M merged from a and b. If a is kept, M is removed alone, with 0, and b goes in the
    // second round if it is listed. If no member is in `done`, M is removed whole, with 1, and all
    // three are marked so that the second round leaves them alone.
    if (sharesMember) {
      done.Insert(curve);
      factory->Remove(curve, 0);
    } else {
      for (const QelCurve* member : members) done.Insert(member);
      factory->Remove(curve, 1);
    }
  }
  for (QelCurve* curve : candidates) {
    if (gone(curve)) continue;
    done.Insert(curve);
    factory->Remove(curve, 0);
  }
}

// The input and output chains are required, while the optional one may be null. A chain that is
// itself protected is not removed: the caller's pointer is cleared and a message is written.
void DelMCCCV(const QelGeoFactory* factory, QelFrFCompositeCurve*& chain,
              const QelFrFCompositeCurve* input, const QelFrFCompositeCurve* output,
              const QelFrFCompositeCurve* optional) {
  if (!chain || !input || !output || !factory) return;
  if (IsProtectedChain(chain, input, output, optional)) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "QelCurvesImprovementUtilities::DelMCCCV iCCVToDelete same ptr as a protected ccv \n";
    out << "Dump CCV Pointers iCCVToDelete : " << static_cast<const void*>(chain)
        << " | iInputCCVDoNotDel : " << static_cast<const void*>(input)
        << " | iOutputCCVDoNotDel : " << static_cast<const void*>(output)
        << " | iOptionalCCVDoNotDel : " << static_cast<const void*>(optional) << "\n";
    chain = nullptr;
    return;
  }
  QelListPtrQelCurve toDelete(3 * chain->GetNumberOfCurves());
  AppendCurvesOfChain(chain, toDelete);
  const QelListPtrQelCurve kept = ProtectedCurves(input, output, optional);
  Remove(chain);
  SubToolForDelMerge(factory, toDelete, kept);
}

void Del2MCCCV(const QelGeoFactory* factory, QelFrFCompositeCurve*& first,
               QelFrFCompositeCurve*& second, const QelFrFCompositeCurve* input,
               const QelFrFCompositeCurve* output, const QelFrFCompositeCurve* optional) {
  if (!input || !output || !factory) return;
  // A lone chain, or the same one given twice, takes the single path, so that it is not removed
  // twice. If both are null, DelMCCCV returns at once.
  if (first == second || !first || !second) {
    if (!first || first == second) {
      first = nullptr;
      DelMCCCV(factory, second, input, output, optional);
    } else {
      second = nullptr;
      DelMCCCV(factory, first, input, output, optional);
    }
    return;
  }
  // A protected chain drops out of the pair, and the other one is still deleted.
  if (IsProtectedChain(first, input, output, optional)) first = nullptr;
  if (IsProtectedChain(second, input, output, optional)) second = nullptr;
  QelListPtrQelCurve toDelete(3 * (CurveCount(first) + CurveCount(second)));
  AppendCurvesOfChain(first, toDelete);
  AppendCurvesOfChain(second, toDelete);
  const QelListPtrQelCurve kept = ProtectedCurves(input, output, optional);
  Remove(first);
  Remove(second);
  SubToolForDelMerge(factory, toDelete, kept);
}

// Both lists are expanded, so keeping a merged curve also keeps its components.
void DelMCListCurV(const QelGeoFactory* factory, QelListPtrQelCurve& toDelete,
                   const QelListPtrQelCurve& kept) {
  QelListPtrQelCurve expandedDelete;
  for (QelCurve* curve : toDelete) expandedDelete.Append(Expansion(curve));
  QelListPtrQelCurve expandedKept;
  for (QelCurve* curve : kept) expandedKept.Append(Expansion(curve));
  // Emptied before the removal, so the caller's list is not left with pointers to removed curves.
  toDelete.RemoveAll();
  SubToolForDelMerge(factory, expandedDelete, expandedKept);
}

// The third protected curve may be null, as its expansion is then empty. A curve equal to a
// protected one is only let go of: the pointer is cleared and the curve stays.
void MiniDelMergeCurve(const QelGeoFactory* factory, QelCurve*& curve, const QelCurve* first,
                       const QelCurve* second, const QelCurve* third) {
  if (!curve || !first || !second || !factory) return;
  if (curve == first || curve == second || curve == third) {
    curve = nullptr;
    return;
  }
  const QelListPtrQelCurve toDelete = Expansion(curve);
  curve = nullptr;
  QelListPtrQelCurve kept;
  for (const QelCurve* protectedCurve : {first, second, third}) {
    kept.Append(Expansion(const_cast<QelCurve*>(protectedCurve)));
  }
  SubToolForDelMerge(factory, toDelete, kept);
}

namespace {

/// The chain without its first (index 0) or last curve, with the configuration; null for a chain
/// of one curve or another index.
QelFrFCompositeCurve* WithoutEndCurve(QelSoftwareConfiguration* configuration,
                                      const QelFrFCompositeCurve* chain, int index) {
  if (!chain || chain->GetNumberOfCurves() <= 1) return nullptr;
  const int count = chain->GetNumberOfCurves();
  if (index != 0 && index != count - 1) return nullptr;

  // With 4 curves, index 0 copies curves 1 to 3 and index 3 copies curves 0 to 2.
  const int begin = index == 0 ? 1 : 0;
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  std::vector<int> sides;
  for (int i = begin; i < begin + count - 1; ++i) {
    curves.push_back(chain->GetCurve(i));
    limits.push_back(chain->GetCurveLimits(i));
    orientations.push_back(chain->GetOrientation(i));
    sides.push_back(chain->GetSupportSide(i));
  }
  QelFrFCompositeCurve* shorter = CreateCompositeCurve(count - 1, curves.data(), limits.data(),
                                                       orientations.data(), sides.data());
  if (shorter) shorter->SetSoftwareConfiguration(configuration);
  return shorter;
}

bool ChainNames(const QelFrFCompositeCurve* chain, const QelCurve* curve) {
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    if (chain->GetCurve(i) == curve) return true;
  }
  return false;
}

}  // namespace

// The shorter chain is built first and then passed as a protected output, so the curves it took
// over survive the deletion of the old chain. A null result leaves `chain` as it was.
QelFrFCompositeCurve* DelOneCurveOfCCV(const QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelFrFCompositeCurve*& chain, int index,
                                       const QelFrFCompositeCurve* input) {
  if (!chain || chain->GetNumberOfCurves() <= 1) return nullptr;
  QelFrFCompositeCurve* shorter = WithoutEndCurve(configuration, chain, index);
  if (!shorter) return nullptr;
  DelMCCCV(factory, chain, input, shorter, nullptr);
  // Without a factory or an input DelMCCCV returns early; the old chain then goes here and its
  // curves stay in the factory.
  if (chain) Remove(chain);
  return shorter;
}

struct QelProtectedCurves::Set {
  explicit Set(int size) : curves(3 * size) {}
  CurveSet curves;
};

// Gathers the curves once, by pointer, so that repeated shortenings need not walk the input each
// time. Merged curves are entered without their components, and later changes to the chain are not
// seen.
QelProtectedCurves::QelProtectedCurves(const QelFrFCompositeCurve* chain)
    : _Set(std::make_unique<Set>(CurveCount(chain))) {
  if (!chain) return;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) _Set->curves.Insert(chain->GetCurve(i));
}

// Defined here because the unique_ptr can destroy Set only where it is a complete type.
QelProtectedCurves::~QelProtectedCurves() = default;

bool QelProtectedCurves::Contains(const QelCurve* curve) const {
  return _Set->curves.Contains(curve);
}

// Once the shorter chain exists, `chain` is removed in every case, even without a factory, so the
// caller must be free to give it up.
QelFrFCompositeCurve* DelOneCurveOfCCV(const QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelFrFCompositeCurve*& chain, int index,
                                       const QelProtectedCurves& input) {
  if (!chain || chain->GetNumberOfCurves() <= 1) return nullptr;
  QelFrFCompositeCurve* shorter = WithoutEndCurve(configuration, chain, index);
  if (!shorter) return nullptr;
  // Of the old chain only the dropped curve can go: the others stand in the shorter one. It goes
  // unless the input or the shorter chain names it; of a merged one, the members they name stay.
  // It is expanded while the old chain still holds it: removed already, it goes with that chain.
  QelCurve* dropped = chain->GetCurve(index);
  QelListPtrQelCurve kept;
  if (factory && dropped) {
    // The expansion includes the dropped curve itself, so one named by the input lands in `kept`
    // and SubToolForDelMerge passes over it. If it is merged and only a member is named, the
    // merged curve goes and that member stays.
    for (QelCurve* member : Expansion(dropped)) {
      if (input.Contains(member) || ChainNames(shorter, member)) kept.Append(member);
    }
  }
  Remove(chain);
  if (!factory || !dropped) return shorter;
  QelListPtrQelCurve toDelete;
  toDelete.Append(dropped);
  SubToolForDelMerge(factory, toDelete, kept);
  return shorter;
}

// Takes over the chains: they are removed once their curves are copied, even if the joined chain
// could not be created. The null returns before that point, for a null entry or no curves at all,
// leave them in place.
QelFrFCompositeCurve* ConcatenateCCVs(int count, QelFrFCompositeCurve** chains,
                                      QelSoftwareConfiguration* configuration) {
  if (count < 1 || !chains) return nullptr;
  // A single chain is handed back as it is, so the result and chains[0] are the same object.
  if (count == 1) return chains[0];
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  std::vector<int> sides;
  for (int k = 0; k < count; ++k) {
    const QelFrFCompositeCurve* chain = chains[k];
    if (!chain) {
      QelVyrnull();
      return nullptr;
    }
    for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
      curves.push_back(chain->GetCurve(i));
      limits.push_back(chain->GetCurveLimits(i));
      orientations.push_back(chain->GetOrientation(i));
      sides.push_back(chain->GetSupportSide(i));
    }
  }
  if (curves.empty()) return nullptr;
  QelFrFCompositeCurve* joined =
      CreateCompositeCurve(static_cast<int>(curves.size()), curves.data(), limits.data(),
                           orientations.data(), sides.data());
  if (joined) joined->SetSoftwareConfiguration(configuration);
  for (int k = 0; k < count; ++k) Remove(chains[k]);
  return joined;
}

// Positions count from 1 and both ends are included; -1 for both takes everything. Lists of 5, 4
// and 5 entries give a size of 4, and the range 2 to 4 then makes a chain of three curves.
QelFrFCompositeCurve* MakeCCVFromLists(QelSoftwareConfiguration* configuration,
                                       const QelListPtrQelCurve& curves,
                                       const QelListPtrQelCrvLimits& limits,
                                       const QelRawCollint& orientations, int first, int last) {
  const int size = std::min({curves.Size(), limits.Size(), orientations.Size()});
  if (first == -1) {
    if (last != -1) return nullptr;
    first = 1;
    last = size;
  }
  // Empty lists end here too: the full range has become 1 to 0.
  if (first < 1 || last < 1 || first > size || last > size || first > last) return nullptr;

  std::vector<QelCurve*> chainCurves;
  std::vector<QelCrvLimits> chainLimits;
  std::vector<int> chainOrientations;
  for (int k = first; k <= last; ++k) {
    chainCurves.push_back(curves[k]);
    chainLimits.push_back(limits[k] ? *limits[k] : QelCrvLimits());
    chainOrientations.push_back(orientations[k]);
  }
  const std::vector<int> sides(chainCurves.size(), 1);
  QelFrFCompositeCurve* chain =
      CreateCompositeCurve(static_cast<int>(chainCurves.size()), chainCurves.data(),
                           chainLimits.data(), chainOrientations.data(), sides.data());
  if (chain) chain->SetSoftwareConfiguration(configuration);
  return chain;
}

// Side 0 is where the chain enters the curve and side 1 where it leaves. On a reversed curve the
// bounds swap: with limits 2 to 5 and orientation -1, side 0 gives 5 and side 1 gives 2.
std::unique_ptr<QelCrvParam> ParamOfCCVCurveExtremity(const QelFrFCompositeCurve* chain, int i,
                                                      int side) {
  if (!chain) return nullptr;
  const QelCrvLimits limits = chain->GetCurveLimits(i);
  const bool reversed = chain->GetOrientation(i) < 0;
  const bool high = (side == 0 && reversed) || (side == 1 && !reversed);
  return std::make_unique<QelCrvParam>(high ? limits.GetHigh() : limits.GetLow());
}

// A null chain gives -1, which cannot be mistaken for a degenerate curve of length 0.
double LengthOfCurveInCCV(const QelFrFCompositeCurve* chain, int i) {
  return chain ? chain->GetCurveLength(i) : -1.0;
}

int RemoveCleanCurveAttributes(const QelFrFCompositeCurve* chain) {
  if (!chain) return 0;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    QelCurve* curve = chain->GetCurve(i);
    if (QelCleanCurveAttrId* attribute = QelCleanCurveAttrId::Find(curve)) {
      curve->RemoveAttribute(attribute);
    }
  }
  return 0;
}

}  // namespace QelCurvesImprovementUtilities
}  // namespace galvorn
