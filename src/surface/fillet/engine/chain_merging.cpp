// Faces that add nothing are merged into a neighbour, then faces joined with G2 are gathered into
// fillets, each with a knot at every former junction.

#include <algorithm>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/topology/cells.h"
#include "surface/fillet/engine/chain_run.h"

namespace galvorn {
namespace {

// Shortens the chain in two stages, keeping its parallel arrays in step. MergeFaces drops faces
// through MergePair, then BuildFilletArrays gives each remaining fillet its two end knots, and
// Concatenate extends those knots as ConcatenateJunction gathers neighbours. Both stages lose one
// section at each junction they close and shift the later parameters through
// RemoveJunctionSection. Vectors are indexed from 0 while connections and the face lists count
// from 1, so entry k of a vector belongs to fillet k + 1.
template <class T>
void EraseAt(std::vector<T>& values, int index) {
  if (index >= 0 && index < static_cast<int>(values.size())) values.erase(values.begin() + index);
}

// The overload for lists that count from 1. Like the vector one, it ignores a position out of
// range, such as a junction that has no entry.
void EraseAt(QelRawCollint& list, int position) {
  if (position >= 1 && position <= list.Size()) list.RemovePosition(position);
}

/// Removes section `index` and shifts the sections from `from` to `to` (run-wide, after the
/// removal) so that they continue the section before `index`.
void RemoveJunctionSection(QelFrFFSChainWork& w, int index, int shiftEnd) {
  // The offsets must be read before the section is erased, and index must be at least 1. With
  // sectionParams {0, 5, 0, 3}, index 2 and shiftEnd 4, the offset is 5 - 0 = 5; the erasure
  // leaves {0, 5, 3} and the shift gives {0, 5, 8}.
  const int kept = index - 1;
  const double dSection = w.sectionParams[kept] - w.sectionParams[index];
  const double dBorder0 = w.border0Params[kept] - w.border0Params[index];
  const double dBorder1 = w.border1Params[kept] - w.border1Params[index];
  EraseAt(w.sections, index);
  // The support parameters may already be gone, as MergeFaces clears them when it has run to its
  // end.
  if (!w.supportParams1.empty()) EraseAt(w.supportParams1, index);
  if (!w.supportParams2.empty()) EraseAt(w.supportParams2, index);
  EraseAt(w.sectionParams, index);
  EraseAt(w.border0Params, index);
  EraseAt(w.border1Params, index);
  // shiftEnd is counted before the removal, hence the - 1.
  for (int p = index; p < shiftEnd - 1; ++p) {
    w.sectionParams[p] += dSection;
    w.border0Params[p] += dBorder0;
    w.border1Params[p] += dBorder1;
  }
  --w.totalSections;
}

/// Whether the fillet surface of the face is defined by sections (not canonical).
bool IsSectionFillet(const QelSurface* surface) {
  const auto* fillet = dynamic_cast<const QelFilletSurface*>(surface);
  const QelSurface* definition = fillet ? fillet->GetDefinition() : nullptr;
  return definition && definition->GetType() == QelSectionSurfaceType;
}

}  // namespace

// The first pass merges the listed same-support positions into the face before; the second merges
// faces without sections or no longer than the tolerance. After a merge k stays put, because
// another face has moved to that position. Each merge takes one off nrFillets, so the loop ends.
void QelFrFFSChainRun::MergeFaces() {
  QelFrFFSChainWork& w = *work;
  if (engine._InternalContinuity > 0) return;
  for (int pass = w.sameSupportPositions.empty() ? 1 : 0; pass < 2; ++pass) {
    size_t cursor = 0;
    for (int k = 1; k <= w.nrFillets;) {
      int direction = 0;
      if (pass == 0) {
        // The cursor only moves forward, so the positions must be in ascending order. After a
        // merge at k = 3, positions {3, 4} become {2, 3}: the 2 is passed over and the 3, formerly
        // face 4, is merged in turn.
        while (cursor < w.sameSupportPositions.size() && w.sameSupportPositions[cursor] < k)
          ++cursor;
        if (cursor < w.sameSupportPositions.size() && w.sameSupportPositions[cursor] == k && k > 1)
          direction = 1;
      } else if (engine._SmallFaceMerge == 1 &&
                 (w.nbSections[k - 1] == 0 || w.filletLength[k - 1] <= engine._Tolerance) &&
                 w.nrFillets > 1) {
        // A small face goes to the side with the higher continuity, and to the previous face on a
        // tie: grades 1 before and 2 after give the next face. A first face with no junction after
        // it keeps direction 0 and stays.
        direction = k > 1 ? 1 : 0;
        const int before = k > 1 && k - 1 <= w.connections.Size() ? w.connections[k - 1] : -1;
        const int after = k <= w.connections.Size() ? w.connections[k] : -1;
        if (k < w.nrFillets && after > before) direction = 2;
      }
      if (direction == 0) {
        ++k;
        continue;
      }
      MergePair(k, direction);
      for (int& position : w.sameSupportPositions)
        if (position >= k) --position;
    }
  }
  w.supportParams1.clear();
  w.supportParams2.clear();
}

/// Merges the face at position k into the previous face (direction 1) or the next (2). The
/// survivor takes the lengths of both; the arrays lose the entry of position k.
void QelFrFFSChainRun::MergePair(int k, int direction) {
  // Direction 1 needs k > 1 and direction 2 needs k < nrFillets, which MergeFaces ensures. With
  // firstSection {0, 4, 7}, k = 2 and direction 1, the junction section is 4 and the shift ends at
  // 7; firstSection ends as {0, 6}.
  QelFrFFSChainWork& w = *work;
  const int earlier = direction == 1 ? k - 1 : k, later = earlier + 1;
  const int gone = k - 1, survivor = direction == 1 ? k - 2 : k;
  const int junction = w.firstSection[later - 1];  // first section of the later face
  const int shiftEnd = w.firstSection[later];
  w.filletLength[survivor] += w.filletLength[gone];
  // The two faces meet in a section each, and one of them goes: 4 and 3 sections make 6.
  w.nbSections[survivor] += w.nbSections[gone] - 1;
  w.spineLength[survivor] += w.spineLength[gone];
  // When merging forward the lost face comes first, so the survivor must begin where it began.
  if (direction == 2) w.spineStart[survivor] = w.spineStart[gone];
  RemoveJunctionSection(w, junction, shiftEnd);
  EraseAt(w.firstSection, later - 1);
  for (size_t i = later - 1; i < w.firstSection.size(); ++i) --w.firstSection[i];
  EraseAt(w.connections, earlier);
  EraseAt(w.faceOrder, k);
  EraseAt(w.faceOrientations, k);
  for (auto* values : {&w.spineStart, &w.spineLength, &w.filletLength, &w.borderRatio})
    EraseAt(*values, gone);
  EraseAt(w.nbSections, gone);
  EraseAt(w.isoType, gone);
  EraseAt(w.nbFaces, gone);
  EraseAt(w.firstFace, gone);
  for (size_t i = gone; i < w.firstFace.size(); ++i) --w.firstFace[i];
  --w.nrFillets;
}

// Knot sections are counted from the fillet's own first section. knotContinuity starts empty
// because it covers interior knots only, and so stays two entries shorter than the knots.
void QelFrFFSChainRun::BuildFilletArrays() {
  QelFrFFSChainWork& w = *work;
  w.filletKnots.assign(w.nrFillets, {});
  w.knotSection.assign(w.nrFillets, {});
  w.knotContinuity.assign(w.nrFillets, {});
  for (int f = 0; f < w.nrFillets; ++f) {
    w.filletKnots[f] = {w.spineStart[f], w.spineStart[f] + w.spineLength[f]};
    w.knotSection[f] = {0, w.nbSections[f] - 1};
  }
}

// After a success k does not advance, so the enlarged fillet k is tried against its new neighbour.
// previousPieceLength is the length of the last piece gathered, not of the whole fillet, whose sum
// would hide a short piece.
void QelFrFFSChainRun::Concatenate() {
  QelFrFFSChainWork& w = *work;
  double previousPieceLength = w.nrFillets > 0 ? w.filletLength[0] : 0.0;
  for (int k = 1; k <= w.nrFillets - 1;) {
    if (ConcatenateJunction(k, previousPieceLength)) continue;
    previousPieceLength = w.filletLength[k];
    ++k;
  }
  if (w.nrFillets != engine._Faces.Size()) w.connections.Resize(std::max(w.nrFillets - 1, 0));
}

/// Gathers fillet k + 1 into fillet k when their junction allows it.
bool QelFrFFSChainRun::ConcatenateJunction(int k, double& previousPieceLength) {
  QelFrFFSChainWork& w = *work;
  const bool lastJunction =
      k == w.nrFillets - 1 || (k + 1 <= w.connections.Size() && w.connections[k + 1] < 0);
  if (!(k <= w.connections.Size() && w.connections[k] == 2 && engine._Concatenation)) return false;
  QelFace* face1 = FaceAt(w.firstFace[k - 1]);
  QelFace* face2 = FaceAt(w.firstFace[k]);
  QelSurface* surface1 = face1 ? face1->GetSurface() : nullptr;
  QelSurface* surface2 = face2 ? face2->GetSurface() : nullptr;
  if (!surface1 || !surface2) return false;
  if (!IsSectionFillet(surface1) || !IsSectionFillet(surface2)) {
    QelVyrOutput::GetOut() << " pas de concatenation avec une canonique\n";
    return false;
  }
  const int sectionA = w.firstSection[k] - 1, sectionB = w.firstSection[k];
  QelFrFNurbsMultiForm* a = w.sections[sectionA].get();
  QelFrFNurbsMultiForm* b = w.sections[sectionB].get();
  if (!a || !b) return false;
  // Both sections move to their common middle, so the surviving one favours neither side: poles at
  // 10.0 and 10.2 meet at 10.1. With different pole counts section a stays as it is.
  if (a->GetNumberOfCPs() == b->GetNumberOfCPs()) {
    for (int i = 0; i < a->GetNumberOfCPs(); ++i) {
      const QelMathPoint pa = a->GetControlPoints()[i];
      const QelMathPoint middle = pa + 0.5 * (b->GetControlPoints()[i] - pa);
      a->GetControlPoints()[i] = middle;
      b->GetControlPoints()[i] = middle;
    }
  }
  // Section b goes; the sections of fillet k + 1 continue those of fillet k.
  RemoveJunctionSection(w, sectionB, w.firstSection[k + 1]);

  std::vector<double>& knots = w.filletKnots[k - 1];
  std::vector<int>& sectionsAt = w.knotSection[k - 1];
  std::vector<int>& continuity = w.knotContinuity[k - 1];
  continuity.push_back(w.connections[k]);
  // firstSection still holds the old counts, so one is taken off for the last index and one for
  // section b. With {0, 4, 7} and k = 1 this gives 5, the last of six sections. Its parameter has
  // already been shifted, so the new end knot continues the fillet.
  const int lastOfNext = w.firstSection[k + 1] - 2;  // after the removal of b
  knots.push_back(w.sectionParams[lastOfNext]);
  sectionsAt.push_back(lastOfNext - w.firstSection[k - 1]);
  int c = static_cast<int>(knots.size());
  const auto removeKnot = [&](int rank) {  // rank from 1
    knots.erase(knots.begin() + rank - 1);
    sectionsAt.erase(sectionsAt.begin() + rank - 1);
    if (rank - 2 >= 0 && rank - 2 < static_cast<int>(continuity.size()))
      continuity.erase(continuity.begin() + rank - 2);
    --c;
  };
  if (engine._InternalContinuity > 0) {
    // A piece shorter than the tolerance loses one of its two knots, the one of higher continuity,
    // or the later on a tie. With knots {0, 5, 5.0004, 9}, tolerance 0.001 and equal continuities,
    // c is 4, rank 3 goes and {0, 5, 9} remain.
    if (previousPieceLength < engine._Tolerance) {
      // Continuity of interior knot of rank i (from 1) is continuity[i - 2].
      if (c > 3 && continuity[c - 4] > continuity[c - 3])
        removeKnot(c - 2);
      else
        removeKnot(c - 1);
    }
    // A short piece is normally handled when the next one is gathered. The last has no next one,
    // so its opening knot goes now; c > 2 protects the end knots.
    if (w.filletLength[k] < engine._Tolerance && lastJunction && c > 2) removeKnot(c - 1);
  }

  // The sums and previousPieceLength read entry k, so they must come before the erasures.
  w.nbSections[k - 1] += w.nbSections[k] - 1;
  w.filletLength[k - 1] += w.filletLength[k];
  w.spineLength[k - 1] += w.spineLength[k];
  w.nbFaces[k - 1] += w.nbFaces[k];
  previousPieceLength = w.filletLength[k];
  for (auto* values : {&w.spineStart, &w.spineLength, &w.filletLength, &w.borderRatio})
    EraseAt(*values, k);
  EraseAt(w.nbSections, k);
  EraseAt(w.isoType, k);
  EraseAt(w.nbFaces, k);
  // Unlike in MergePair, the later values are not lowered: no face leaves the chain, only the
  // number of fillets falls.
  EraseAt(w.firstFace, k);
  EraseAt(w.filletKnots, k);
  EraseAt(w.knotSection, k);
  EraseAt(w.knotContinuity, k);
  EraseAt(w.connections, k);
  EraseAt(w.firstSection, k);
  for (size_t i = k; i < w.firstSection.size(); ++i) --w.firstSection[i];
  --w.nrFillets;
  return true;
}

// Leaves degree unchanged when either maximum is 0, as when no support on that side has knots.
void QelFrFFSChainRun::ChooseSpineDegree() {
  const QelFrFFSChainWork& w = *work;
  if (!engine._DegreeFromSupports || w.maxDegree1 <= 0 || w.maxDegree2 <= 0) return;
  // In mode 1 _BorderRatio is the weight of the second border in the spine length, so a ratio of
  // 0.3 follows the first support's degree and 0.7 the second's. From 0.4 to 0.6, and in other
  // modes, the higher degree serves both.
  if (engine._ParamMode == 1 && engine._BorderRatio < 0.4)
    degree = w.maxDegree1;
  else if (engine._ParamMode == 1 && engine._BorderRatio > 0.6)
    degree = w.maxDegree2;
  else
    degree = std::max(w.maxDegree1, w.maxDegree2);
}

}  // namespace galvorn
