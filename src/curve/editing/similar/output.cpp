/*
 * Turns a result multiform into separate curves with their limits and orientations, stored in the
 * shared State. MultiToCurve drops the previous output, splits the result where it is not C2, and
 * works out which input curve each piece came from. When the counts differ, AssignPieces finds the
 * owners by comparing knot ranges with a coarser split. The owner then decides both the order of
 * the pieces and whether each is inverted before conversion.
 */
#include <memory>
#include <vector>

#include "curve/editing/similar/similar_state.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/stream/levels.h"

// The result of a chain cut back into one curve per C2 piece, each in the direction of the input
// curve that it comes from.

namespace galvorn::similar {

namespace {

using Pieces = std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>;

Pieces Split(const QelFrFNurbsMultiForm& result, int continuity) {
  int count = 0;
  // The smart pointer frees only the array; the forms in it pass one by one to `pieces`, which
  // deletes them.
  const std::unique_ptr<QelFrFNurbsMultiForm*[]> raw(
      result.ConvertToContinuousNurbsMultiFormes(continuity, count));
  Pieces pieces;
  for (int i = 0; i < count; ++i) pieces.emplace_back(raw[i]);
  return pieces;
}

/// The first knot of the first piece, then the last knot of every piece.
std::vector<double> Boundaries(const Pieces& pieces) {
  std::vector<double> bounds;
  if (pieces.empty()) return bounds;
  bounds.push_back(pieces.front()->GetKnotVector()->GetFirstKnot());
  for (const auto& piece : pieces) bounds.push_back(piece->GetKnotVector()->GetLastKnot());
  return bounds;
}

/// For each C2 piece, the input curve (from 0) that holds it; empty when no split of the result
/// has one piece per input curve.
std::vector<int> AssignPieces(const State& state, const QelFrFNurbsMultiForm& result,
                              const Pieces& fine) {
  // The C1 split is tried before the C0 one, and the first whose piece count equals the number of
  // input curves is used.
  for (int continuity : {1, 0}) {
    const Pieces coarse = Split(result, continuity);
    if (static_cast<int>(coarse.size()) != state.curveCount) continue;
    const std::vector<double> fineBounds = Boundaries(fine);
    const std::vector<double> coarseBounds = Boundaries(coarse);
    std::vector<int> owner;
    int index = 0;
    // Fine bounds 0, 1, 2, 3 against coarse bounds 0, 2, 3 give owners 0, 0, 1: the strict
    // comparison keeps a piece that ends on a coarse bound with the curve ending there.
    for (std::size_t i = 1; i < fineBounds.size(); ++i) {
      while (index + 1 < state.curveCount && fineBounds[i] > coarseBounds[index + 1]) ++index;
      owner.push_back(index);
    }
    return owner;
  }
  return {};
}

}  // namespace

void ReleaseOutput(State& state, QelGeoFactory* factory) {
  // Once the output is taken, the curves and limits are no longer deleted here; the lists are only
  // emptied, and the flag is reset for the next result.
  if (!state.outputTaken) {
    for (QelCurve* curve : state.outputCurves) {
      if (curve && factory) factory->Remove(curve);
    }
    for (QelCrvLimits* limits : state.outputLimits) delete limits;
  }
  state.outputCurves.RemoveAll();
  state.outputLimits.RemoveAll();
  state.outputOrientations.RemoveAll();
  state.outputTaken = 0;
}

void MultiToCurve(State& state, QelGeoFactory* factory, const QelFrFNurbsMultiForm& result) {
  ReleaseOutput(state, factory);
  const bool v2 = state.level >= QelVyrVersionLevel_SimilarCurve_MultiToCurveCuttingsV2;
  Pieces pieces = Split(result, 2);
  const int pieceCount = static_cast<int>(pieces.size());
  // Below this level the orientations are copied from the inputs, one per input curve however many
  // pieces come out; from it on, one is appended per piece in the loop below.
  if (!v2) state.outputOrientations = state.orientations;

  int reversedInputs = 0;
  for (int orientation : state.orientations) reversedInputs += orientation == -1 ? 1 : 0;

  std::vector<int> owner;
  if (state.orientations.Size() != pieceCount) {
    qelvyrerror();
    if (v2) owner = AssignPieces(state, result, pieces);
  }
  // Stays false when the counts agree, and the orientations are then read by piece index.
  const bool assigned = !owner.empty();
  if (pieceCount != state.curveCount) {
    QelVyrOutput::GetOut() << " (QelFrFSimilarCurve::MultiToCurve) ERREUR : NbC2MultiForms = "
                           << pieceCount << " != _NbCurves = " << state.curveCount
                           << " NecessaryToHandle(0/1) = " << (reversedInputs > 0 ? 1 : 0)
                           << " Handled(0/1) = " << (assigned ? 1 : 0) << std::endl;
    if (reversedInputs > 0 && assigned) {
      // The pieces of a reversed curve run backwards along the result.
      std::size_t first = 0;
      while (first < pieces.size()) {
        std::size_t last = first;
        while (last + 1 < pieces.size() && owner[last + 1] == owner[first]) ++last;
        // Owners count from 0 but `orientations` from 1, hence the added one.
        if (state.orientations[owner[first] + 1] == -1) {
          // Pieces A, B, C of one reversed curve become C, B, A; `owner` needs no change, as its
          // entries are equal across the run.
          for (std::size_t a = first, b = last; a < b; ++a, --b) std::swap(pieces[a], pieces[b]);
        }
        first = last + 1;
      }
    }
  }

  int reversedPieces = 0;
  for (int i = 0; i < pieceCount; ++i) {
    int orientation = 1;
    if (assigned) {
      orientation = state.orientations[owner[i] + 1];
    } else if (i < state.orientations.Size()) {
      orientation = state.orientations[i + 1];
    } else if (v2) {
      orientation = state.curveCount == 1 ? state.orientations[1] : 1;
    }
    QelFrFNurbsMultiForm& piece = *pieces[i];
    if (orientation == -1) {
      // Inverting turns each piece around in itself; the order among pieces is handled separately,
      // by the swaps above or the reversal at the end.
      piece.Invert();
      ++reversedPieces;
    }
    QelCurve* curve = nullptr;
    if (state.similar2D == 1) {
      curve = piece.ConvertToPNurbs(factory, state.support);
    } else {
      curve = piece.ConvertToNurbsCurve(factory);
    }
    state.outputCurves.Append(curve);
    // Allocated here and owned by the state until ReleaseOutput deletes it or the output is taken.
    state.outputLimits.Append(new QelCrvLimits(curve->GetLimits()));
    if (v2) state.outputOrientations.Append(orientation);
  }

  // Covers a single reversed curve cut into several pieces that could not be assigned. With owners
  // known, the swaps have already ordered the pieces, and a second reversal would undo them.
  if (v2 && (reversedPieces == 0 || !assigned) && state.curveCount == 1 &&
      state.outputCurves.Size() > 1 && state.orientations[1] == -1) {
    state.outputCurves.Reverse();
    state.outputLimits.Reverse();
  }
}

}  // namespace galvorn::similar
