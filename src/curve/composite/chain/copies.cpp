// The reversed, packed and streamable copies of a chain.

#include <algorithm>
#include <unordered_map>

#include "curve/composite/chain/chain.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"

namespace galvorn {
namespace {

// Builds altered copies of a chain: one run backwards, one with repeated uses of a curve merged,
// and one whose foreign curves are replaced by fitted NURBS curves. The first two take the source
// apart into ChainParts, rearrange the entries and rebuild through CreateLike, which carries over
// closure and configuration; pack indexes are set afterwards, and only under a condition. The
// third copies the whole chain and replaces entries in place. When there is nothing to do, packing
// answers null, whereas the streamable form answers the source chain itself.
constexpr double kRefitRatio = 0.1;  // of the resolution
constexpr int kRefitSideContinuity = 2;

/// A chain of these parts with the closure and the configuration of the source.
QelChainRef CreateLike(const QelFrFCompositeCurve& source, const ChainParts& parts) {
  QelChainRef chain = parts.CreateChecked();
  {
    // The braces end this guard before the configuration is set, so it covers the closing only.
    const QelFrFCompositeCurveCx2::UnderConstruction quiet(*chain);
    chain->SetClosed(source.IsClosed());
  }
  chain->SetSoftwareConfiguration(source.GetSoftwareConfiguration());
  return chain;
}

// Pack indexes count from 1, and comparing the ends suffices as long as they do not decrease along
// the chain: 1, 1, 2 has several groups, 1, 1, 1 has one. The list must not be empty.
bool HasSeveralGroups(const QelRawCollint& groups) { return groups[groups.Size()] > groups[1]; }

bool IgnoresSidesOfBareCurves(int level) {
  const auto within = [level](int first, int last) { return level >= first && level <= last; };
  return level >= QelVyrVersionLevel_Sweep_PackCcv_Fake2DCase ||
         within(QelVyrVersionLevel_HotFixRange1_First, QelVyrVersionLevel_HotFixRange1_Last) ||
         within(QelVyrVersionLevel_HotFixRange2_First, QelVyrVersionLevel_HotFixRange2_Last);
}

/// Formerly, every entry of a packed chain carried the p-curve and the edge curve of the first.
void SpreadFirstSupport(ChainParts& parts) {
  if (!parts.pCurves.empty()) parts.pCurves.assign(parts.Size(), parts.pCurves.front());
  if (!parts.edgeCurves.empty()) parts.edgeCurves.assign(parts.Size(), parts.edgeCurves.front());
}

/// The entries of a chain, each merged into the first that uses the same curve in the same way.
struct Packing {
  ChainParts kept;
  QelRawCollint groups;           ///< per kept entry
  std::vector<bool> spansOthers;  ///< per kept entry: it took in one that was not its neighbour
  // One value per merged entry, not per source entry: the index of the kept entry that took it in.
  // Entries that are kept leave nothing here.
  QelRawCollint mergedInto;
  int distantMerges = 0;

  // Looks up each entry among the kept uses of the same curve, and keeps it if none matches in
  // sense and, unless anySide, in side. Matching curves A, B, A keep A and B, with mergedInto =
  // {0}, spansOthers = {true, false} and distantMerges = 1.
  Packing(const ChainParts& parts, const QelRawCollint& packIndexes, bool anySide) {
    std::unordered_map<const QelCurve*, std::vector<int>> usesOfCurve;
    for (int i = 0; i < parts.Size(); ++i) {
      std::vector<int>& uses = usesOfCurve[parts.curves[i]];
      const auto match = std::find_if(uses.begin(), uses.end(), [&](int k) {
        return ChainSense(kept.orientations[k]) == ChainSense(parts.orientations[i]) &&
               (anySide || kept.sides[k] == parts.sides[i]);
      });
      if (match != uses.end()) {
        Merge(*match, parts.limits[i]);
        continue;
      }
      uses.push_back(kept.Size());
      kept.Append(parts, i);
      groups.Append(packIndexes[i + 1]);
      spansOthers.push_back(false);
    }
    // This has to wait for the whole loop, because a late entry can still mark an early one as
    // spanning others.
    RenumberGroups();
  }

 private:
  void Merge(int k, const QelCrvLimits& limits) {
    kept.limits[k].SetToUnion(limits);
    mergedInto.Append(k);
    // When the match is the last kept entry, nothing was kept in between, so the two are
    // neighbours and no group has to be split.
    if (k == kept.Size() - 1) return;
    spansOthers[k] = true;
    ++distantMerges;
  }

  /// A new group starts after each entry that spans others.
  void RenumberGroups() {
    int previous = 0;
    for (int k = 0; k < kept.Size(); ++k) {
      if (groups[k + 1] != previous || (k > 0 && spansOthers[k - 1])) ++previous;
      groups[k + 1] = previous;
    }
  }
};

// Fits entry i within its limits, to a tenth of the factory's resolution: 1e-4 for a resolution of
// 1e-3. The settings must precede Run, and the curve returned is used after the fitting operator
// is destroyed.
QelCurve* FitNurbs(QelGeoFactory* factory, const QelFrFCompositeCurve& chain, int i) {
  const double tolerance = kRefitRatio * factory->GetResolution(0);
  const std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(
      QelCreateCrvFittingToNurbsCrv(factory, chain.GetSoftwareConfiguration(), chain.GetCurve(i),
                                    chain.GetCurveLimits(i), tolerance, 0, QelSkillAdvanced));
  fitting->Set3DOutput();
  fitting->SetInternalMinLength(tolerance);
  fitting->SetSideContinuity(kRefitSideContinuity);
  fitting->Run();
  return fitting->GetNurbsCurve();
}

void TraceRefit(const QelCurve* curve, const QelCurve* nurbs) {
  QelVyrOutput& output = QelVyrOutput::GetOut();
  const auto print = [&](const char* label, const QelCurve* object) {
    output << label << static_cast<const void*>(object) << " " << object->IsA() << "#"
           << object->GetPersistentTag();
  };
  print("QelInternalCreateCompositeCurve_Streamable Curve ", curve);
  print(" fitted by ", nurbs);
  output << "\n";
}

}  // namespace

void QelInternalCreateCompositeCurve_InvertCcv(const QelFrFCompositeCurve* chain,
                                               QelFrFCompositeCurve*& result) {
  // Cleared before the checks, so that an early return leaves no stale pointer with the caller.
  result = nullptr;
  if (!chain) return QelVyrnull();
  const ChainParts parts = ChainParts::Of(*chain);
  QelRawCollint groups;
  chain->GetPackIndexes(groups);

  ChainParts reversed;
  QelRawCollint reversedGroups;
  for (int i = parts.Size() - 1; i >= 0; --i) {
    reversed.Append(parts, i);
    // Only the sense is turned; limits and sides go over with the entry as they are.
    reversed.orientations.back() = -ChainSense(parts.orientations[i]);
    // Mirrors the group numbers so that they rise again from 1: groups 1, 1, 2 are read from the
    // end and become 1, 2, 2.
    reversedGroups.Append(groups[parts.Size()] - groups[i + 1] + 1);
  }
  QelChainRef copy = CreateLike(*chain, reversed);
  if (HasSeveralGroups(groups)) copy->SetPackIndexes(reversedGroups);
  result = copy.Detach();
}

void QelInternalCreateCompositeCurve_PackCcv(const QelFrFCompositeCurve* chain,
                                             QelFrFCompositeCurve*& result,
                                             QelRawCollint* mergedInto) {
  result = nullptr;
  if (!chain) return QelVyrnull();
  // A chain of fewer than two curves has nothing to merge. This return comes before mergedInto is
  // written, so the caller's list keeps its contents.
  if (chain->GetNumberOfCurves() < 2) return;
  ChainParts parts = ChainParts::Of(*chain);
  QelRawCollint groups;
  chain->GetPackIndexes(groups);

  const int level = GetVyrLevel(chain->GetSoftwareConfiguration());
  // Must come before the packing, which copies the supports of the entries it keeps.
  if (level < QelVyrVersionLevel_Sweep_SecurityStep1) SpreadFirstSupport(parts);
  const bool bare = !chain->HasPCurves() && !chain->HasEdgeCurves();
  const Packing packing(parts, groups, bare && IgnoresSidesOfBareCurves(level));
  if (mergedInto) *mergedInto = packing.mergedInto;
  if (packing.mergedInto.IsEmpty()) return;

  QelChainRef copy = CreateLike(*chain, packing.kept);
  // A single distant merge in a chain of one group does not bring pack indexes; two do, as in A,
  // B, C, A, B, where both A and B take in a distant use.
  if (HasSeveralGroups(groups) || packing.distantMerges > 1) copy->SetPackIndexes(packing.groups);
  result = copy.Detach();
}

void QelInternalCreateCompositeCurve_Streamable(QelFrFCompositeCurve* chain,
                                                QelFrFCompositeCurve*& result,
                                                QelRawCollint* refitted) {
  result = chain;
  if (refitted) refitted->RemoveAll();
  if (!chain) return;

  QelChainRef copy;
  QelGeoFactory* factory = nullptr;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    const QelCurve* curve = chain->GetCurve(i);
    if (!curve->IsATypeOf(QelForeignCurveType)) continue;
    if (!copy) {
      // The copy is made at the first foreign curve, and that curve's factory serves the later
      // fits too. Once made, the copy is the result, even if no fit succeeds.
      copy = QelChainRef::Adopt(CreateCompositeCurve(chain));
      factory = curve->GetFactory();
    }
    QelCurve* nurbs = FitNurbs(factory, *chain, i);
    // Without a new curve the copy keeps the entry as it was, and its index is not listed in
    // refitted.
    if (!nurbs || nurbs == curve) continue;
    copy->ReplaceCurve(nurbs, i, chain->GetOrientation(i));
    if (refitted) refitted->Append(i);
    TraceRefit(curve, nurbs);
  }
  if (copy) result = copy.Detach();
}

QelChainRef QelMakeStreamableChain(QelFrFCompositeCurve* chain, QelRawCollint* refitted) {
  QelFrFCompositeCurve* result = nullptr;
  CreateCompositeCurve_Streamable(chain, result, refitted);
  // When the source comes back, no new reference was handed out, so one is shared; a copy arrives
  // detached and its reference is adopted.
  return result == chain ? QelChainRef::Share(chain) : QelChainRef::Adopt(result);
}

}  // namespace galvorn
