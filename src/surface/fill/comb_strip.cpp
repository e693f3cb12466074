/*
 * Presents a NURBS patch as a comb seen from one of its four borders, the transition side. Sides 0
 * and 1 are the low borders in v and u, sides 2 and 3 the high ones. The accessors translate
 * positions along and away from that border into the patch's own u and v, and an orientation of -1
 * reverses the sense along it. The patch itself is not rearranged, and ComputeOppositeCombMF works
 * on copies.
 */
#include "galvorn/surface/fill/comb_strip.h"

#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"

namespace galvorn {
namespace {

// Sides 0 and 2 run along U; 1 and 3 along V.
bool RunsAlongU(int side) { return side == 0 || side == 2; }
// Sides 2 and 3 lie at the end of the transverse parameter.
bool LiesAtTheEnd(int side) { return side == 2 || side == 3; }

// The knots of `source` in reverse order, from the same first knot: spans and multiplicities
// reversed.
void ReversedKnots(const QelKnotVector& source, std::vector<double>& knots,
                   std::vector<int>& multiplicities) {
  // Knots 0, 1, 4 with multiplicities 3, 1, 2 become 0, 3, 4 with 2, 1, 3: the span lengths 1 and
  // 3 change places. Knot access on the source counts from 1, the arrays from 0, and at least one
  // knot is required.
  const int count = source.GetNumberOfKnots();
  knots.assign(count, 0.0);
  multiplicities.assign(count, 1);
  knots[0] = source.GetKnotValue(1);
  for (int j = 1; j < count; ++j) {
    knots[j] = knots[j - 1] + (source.GetKnotValue(count - j + 1) - source.GetKnotValue(count - j));
  }
  for (int j = 0; j < count; ++j) multiplicities[j] = source.GetKnotMultiplicity(count - j);
}

QelKnotVector* ReversedKnotVector(const QelKnotVector& source, const QelTolerance* tolerance) {
  std::vector<double> knots;
  std::vector<int> multiplicities;
  ReversedKnots(source, knots, multiplicities);
  // The constructor reports failure through `error` instead of throwing, so it must be checked
  // before the result is released.
  std::unique_ptr<QelError> error;
  auto reversed = std::make_unique<QelKnotVector>(
      tolerance, error, source.GetDegree(), source.IsPeriodic() ? 1 : 0,
      static_cast<int>(knots.size()), knots.data(), multiplicities.data());
  if (error) throw *error;
  return reversed.release();
}

}  // namespace

QelFrFCombMF::QelFrFCombMF(const QelFrFNurbsBipar* bipar, int side) : _TransitionSide(side) {
  // A null patch is reported, yet the object still exists with its side set and no patch content
  // assigned.
  if (bipar == nullptr) {
    QelVyrnull();
    return;
  }
  QelMathNurbsBipar::operator=(*bipar);
}

QelFrFCombMF& QelFrFCombMF::Assign(const QelFrFCombMF& other) {
  if (this != &other) {
    QelMathNurbsBipar::operator=(other);
    _TransitionSide = other._TransitionSide;
    _TransitionSideOrientation = other._TransitionSideOrientation;
  }
  return *this;
}

QelFrFNurbsMultiForm* QelFrFCombMF::GetMultiForm(int order) const {
  // Direction 1 follows u and 2 follows v, so the rows read here run along the transition side.
  const int direction = RunsAlongU(_TransitionSide) ? 1 : 2;
  const QelMathNurbsMultiForm across(GetSoftwareConfiguration(), *this, direction, GetTolerance());
  auto rows = std::make_unique<QelFrFNurbsMultiForm>(GetSoftwareConfiguration(), across,
                                                     LiesAtTheEnd(_TransitionSide) ? 2 : 1, 1,
                                                     order, GetTolerance());
  // Inverting reverses the sense along the side and keeps the order of the forms. The caller owns
  // the result.
  if (_TransitionSideOrientation == -1) rows->Invert();
  return rows.release();
}

// `a` counts along the transition side and `b` away from it, both from 1. With 4 by 3 poles and
// side 2, (1, 1) is pole (1, 3), or (4, 3) when reversed. The pointer refers to a pole of this
// patch and must not be deleted.
const QelMathPoint* QelFrFCombMF::GetOneControlPointMF(int a, int b) const {
  const int nU = GetNumberOfCPsU();
  const int nV = GetNumberOfCPsV();
  const bool reversed = _TransitionSideOrientation != 1;
  int iU = 0;
  int iV = 0;
  switch (_TransitionSide) {
    case 1:
      iU = b;
      iV = reversed ? nV + 1 - a : a;
      break;
    case 2:
      iU = reversed ? nU + 1 - a : a;
      iV = nV + 1 - b;
      break;
    case 3:
      iU = nU + 1 - b;
      iV = reversed ? nV + 1 - a : a;
      break;
    // Side 0 is handled here, and so is a side outside 0 to 3.
    default:
      iU = reversed ? nU + 1 - a : a;
      iV = b;
      break;
  }
  return &GetOneControlPoint(iU, iV);
}

QelKnotVector* QelFrFCombMF::GetLongitudinalKnotVector() const {
  const QelKnotVector* source = nullptr;
  if (RunsAlongU(_TransitionSide))
    source = GetKnotVectorU();
  else if (_TransitionSide == 1 || _TransitionSide == 3)
    source = GetKnotVectorV();
  // Reached with a side outside 0 to 3, or when the patch has no knot vector in that direction.
  if (source == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  auto copy = std::make_unique<QelKnotVector>(*source, 1.0, 0.0, &QelGetDefaultTolerance());
  if (_TransitionSideOrientation == -1) {
    // Rewritten in place: same first knot, spans and multiplicities in reverse order.
    std::vector<double> knots;
    std::vector<int> multiplicities;
    // The reversal reads the patch's own knots, not the copy about to be overwritten.
    ReversedKnots(*source, knots, multiplicities);
    std::unique_ptr<QelError> error;
    *copy = QelKnotVector(&QelGetDefaultTolerance(), error, source->GetDegree(),
                          source->IsPeriodic() ? 1 : 0, static_cast<int>(knots.size()),
                          knots.data(), multiplicities.data());
    if (error) throw *error;
  }
  return copy.release();
}

QelKnotVector* QelFrFCombMF::GetTransverseKnotVector() const {
  const QelKnotVector* source = nullptr;
  if (RunsAlongU(_TransitionSide))
    source = GetKnotVectorV();
  else if (_TransitionSide == 1 || _TransitionSide == 3)
    source = GetKnotVectorU();
  if (source == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  // Knots are given from the transition side inwards, so a side at the high end needs them
  // reversed. Orientation plays no part, as it acts along the side only.
  if (!LiesAtTheEnd(_TransitionSide)) {
    return new QelKnotVector(*source, 1.0, 0.0, &QelGetDefaultTolerance());
  }
  return ReversedKnotVector(*source, GetTolerance());
}

QelFrFCombMF* QelFrFCombMF::ComputeOppositeCombMF() const {
  // A side outside 0 to 3 has no opposite.
  if (_TransitionSide < 0 || _TransitionSide > 3) {
    QelVyrnull();
    return nullptr;
  }
  // The copy brings the orientation along; only the rows and the side are replaced below.
  auto opposite = std::make_unique<QelFrFCombMF>(*this);
  const int direction = RunsAlongU(_TransitionSide) ? 2 : 1;
  const QelKnotVector* transverse = direction == 2 ? GetKnotVectorV() : GetKnotVectorU();
  if (transverse == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const int count = transverse->GetNumberOfKnots();
  const double first = transverse->GetKnotValue(1);
  const double last = transverse->GetKnotValue(count);
  // One span beyond the transition side, the length of the span next to it.
  QelMathNurbsMultiForm across = CopyRows(direction);
  if (LiesAtTheEnd(_TransitionSide)) {
    // For knots 0, 1, 3 the last span is 2 long, so the patch is extended to 5 and [3, 5] is kept.
    // The extension must come before the split, which cuts at the old end.
    const double extended = last + (last - transverse->GetKnotValue(count - 1));
    across.ParametricExtend(count, extended);
    across.ActiveSplit(last, extended);
  } else {
    // For the same knots the first span is 1 long, so the patch is extended to -1 and [-1, 0] is
    // kept.
    const double extended = first - (transverse->GetKnotValue(2) - first);
    across.ParametricExtend(1, extended);
    across.ActiveSplit(extended, first);
  }
  opposite->SetGlobal(across, direction);
  // The shared border changes ends: the old low end is the high end of the new span. Hence 0 and 2
  // swap, as do 1 and 3.
  opposite->SetTransitionSide((_TransitionSide + 2) % 4);
  return opposite.release();
}

}  // namespace galvorn
