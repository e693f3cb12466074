#pragma once

#include <memory>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_parameter.h"

// The cleaning steps replace chains and curves many times in one run. What they replace leaves the
// factory, except a curve that a live chain still uses: the input of the operator, its current
// output, an optional third chain, or a curve that the caller names. Chains are given up with
// `Remove`; their curves are removed from the factory only here.

namespace galvorn {

class QelFrFCompositeCurve;
class QelSoftwareConfiguration;

namespace QelCurvesImprovementUtilities {

// ---- Deletion under protection ----

/// Releases `chain` and removes those of its curves that neither `input`, `output` nor `optional`
/// (which may be null) uses. Nothing happens without factory, chain, input or output. A chain that
/// is one of the protected ones is only forgotten, with a warning. `chain` becomes null.
void DelMCCCV(const QelGeoFactory* factory, QelFrFCompositeCurve*& chain,
              const QelFrFCompositeCurve* input, const QelFrFCompositeCurve* output,
              const QelFrFCompositeCurve* optional);

/// The same for two chains at once, which may share curves. Both pointers become null.
void Del2MCCCV(const QelGeoFactory* factory, QelFrFCompositeCurve*& first,
               QelFrFCompositeCurve*& second, const QelFrFCompositeCurve* input,
               const QelFrFCompositeCurve* output, const QelFrFCompositeCurve* optional);

/// Removes the curves of `toDelete` (and of the merged curves in it) that `kept` does not hold.
/// The lists may name curves that went with a chain released since; those are passed over.
/// `toDelete` is emptied.
void DelMCListCurV(const QelGeoFactory* factory, QelListPtrQelCurve& toDelete,
                   const QelListPtrQelCurve& kept);

/// Removes one curve, with its components, unless it is or holds one of the three protected
/// curves; `third` may be null. Nothing happens without factory, curve, `first` or `second`.
/// `curve` becomes null.
void MiniDelMergeCurve(const QelGeoFactory* factory, QelCurve*& curve, const QelCurve* first,
                       const QelCurve* second, const QelCurve* third);

/// The deletion proper. A merged curve none of whose members is kept goes with all of them; one
/// that shares a member with a kept curve goes alone. Then every other curve of the list goes,
/// unless it is kept or went already.
void SubToolForDelMerge(const QelGeoFactory* factory, const QelListPtrQelCurve& toDelete,
                        const QelListPtrQelCurve& kept);

// ---- Building chains ----

/// A new chain without its first (`index` 0) or last (`index` n - 1) curve; the old chain is
/// deleted with the dropped curve, unless `input` uses it. Null for a chain of one curve or for
/// another index, and the old chain is then released without removing any curve.
QelFrFCompositeCurve* DelOneCurveOfCCV(const QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelFrFCompositeCurve*& chain, int index,
                                       const QelFrFCompositeCurve* input);

/// The curves of a chain, gathered once so that the deletions of many parts of it can protect them
/// without gathering them again. Like the chains that `DelMCCCV` protects, it holds the curves that
/// the chain names, not the components of its merged curves.
class QelProtectedCurves {
 public:
  /// The chain is read now and not kept; it may be null.
  explicit QelProtectedCurves(const QelFrFCompositeCurve* chain);
  ~QelProtectedCurves();
  QelProtectedCurves(const QelProtectedCurves&) = delete;
  QelProtectedCurves& operator=(const QelProtectedCurves&) = delete;

  /// Whether the chain names that curve.
  bool Contains(const QelCurve* curve) const;

 private:
  struct Set;
  std::unique_ptr<Set> _Set;
};

/// `DelOneCurveOfCCV` with the input's curves gathered beforehand: the same answer and the same
/// deletions, at a cost that does not grow with the input.
QelFrFCompositeCurve* DelOneCurveOfCCV(const QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelFrFCompositeCurve*& chain, int index,
                                       const QelProtectedCurves& input);

/// One chain of all the curves of `count` chains, in order. The inputs are released and nulled,
/// except that one chain comes back as it is. Null for a null chain, no chain or no curve.
QelFrFCompositeCurve* ConcatenateCCVs(int count, QelFrFCompositeCurve** chains,
                                      QelSoftwareConfiguration* configuration);

/// A chain of the entries `first` to `last` of the lists, from 1; -1 and -1 take them all. Every
/// support side is 1. Null for a range outside the shortest list.
QelFrFCompositeCurve* MakeCCVFromLists(QelSoftwareConfiguration* configuration,
                                       const QelListPtrQelCurve& curves,
                                       const QelListPtrQelCrvLimits& limits,
                                       const QelRawCollint& orientations, int first = -1,
                                       int last = -1);

// ---- The curves of a chain ----

/// Appends the curves of the chain, merged curves followed by their components. Answers 1 without
/// chain, else 0.
int ExtractCurvesOfCCV(const QelFrFCompositeCurve* chain, QelListPtrQelCurve& curves);

/// Appends a merged curve and, recursively, its components; an inner merged curve is therefore
/// listed twice. Other curves append nothing. Answers 3 beyond depth 25, else 0.
int RecursiveAppendComponents(QelCurve* curve, int depth, QelListPtrQelCurve& curves);

/// The parameter at the start (side 0) or the end (side 1) of curve `i` in the chain's direction;
/// any other side gives the low limit. Null without chain.
std::unique_ptr<QelCrvParam> ParamOfCCVCurveExtremity(const QelFrFCompositeCurve* chain, int i,
                                                      int side);

/// The length of curve `i` within its limits; -1 without chain.
double LengthOfCurveInCCV(const QelFrFCompositeCurve* chain, int i);

/// Deletes the clean-curve attribute of each curve of the chain. Answers 0.
int RemoveCleanCurveAttributes(const QelFrFCompositeCurve* chain);

}  // namespace QelCurvesImprovementUtilities
}  // namespace galvorn
