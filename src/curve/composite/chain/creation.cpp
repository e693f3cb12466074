// The creators of chains from curves.

#include "galvorn/curve/composite/creation.h"

#include <algorithm>

#include "curve/composite/chain/chain.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

// Creates chains from arrays of curves, from a single curve or from another chain. The creators
// check their input through this function, which throws an input error of one kind, NULLPointer,
// naming the input, even when a count is too small. The array forms then gather their input into
// ChainParts for Chain::Create, and the single-curve forms go through them with a count of 1.
// Creators that return a raw pointer detach the new chain's reference and leave it to the caller,
// while QelMakeForwardChain returns a counted one.
void Require(bool condition, const char* input) {
  if (!condition) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFCompositeCurve", input);
  }
}

/// All but the curves.
ChainParts StartParts(int count, const QelCrvLimits* limits, const int* orientations,
                      const int* sides) {
  ChainParts parts;
  parts.limits.assign(limits, limits + count);
  parts.orientations.assign(orientations, orientations + count);
  // Sides are optional: without them each entry gets side 1. The other arrays must hold count
  // elements.
  parts.sides.assign(count, 1);
  if (sides) parts.sides.assign(sides, sides + count);
  return parts;
}

}  // namespace

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(int count, QelCurve* const* curves) {
  Require(curves && count >= 1, "QelCurve");
  // No limits or orientations come in here, so the chain is made by the creator that orients the
  // curves itself.
  return Chain::CreateAndOrient({curves, curves + count}).Detach();
}

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(int count, QelCurve* const* curves,
                                                      const QelCrvLimits* limits,
                                                      const int* orientations,
                                                      const int* supportSides) {
  Require(curves, "QelCurve");
  Require(limits, "QelCrvLimits");
  Require(orientations, "Orientation");
  Require(count >= 1, "iNumberOfCurves");
  ChainParts parts = StartParts(count, limits, orientations, supportSides);
  parts.curves.assign(curves, curves + count);
  return Chain::Create(parts).Detach();
}

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(
    int count, const QelCrvLimits* limits, const int* orientations, const int* supportSides,
    QelEdgeCurve* const* edgeCurves, QelCurve* const* curves, QelPCurve* const* pCurves) {
  Require(count >= 1, "QelCurve");
  Require(pCurves && limits && orientations && supportSides, "QelPCurve");
  // Edge curves and curves come together or not at all, as arrays here and again entry by entry
  // below.
  Require(!edgeCurves == !curves, "QelEdgeCurve");
  Require(std::find(pCurves, pCurves + count, nullptr) == pCurves + count, "QelPCurve");

  ChainParts parts = StartParts(count, limits, orientations, supportSides);
  // The p-curve stands in as the entry's curve until a curve is given: curves {C0, null} with
  // p-curves {P0, P1} end as {C0, P1}.
  parts.curves.assign(pCurves, pCurves + count);
  if (edgeCurves) {
    for (int i = 0; i < count; ++i) {
      Require(!edgeCurves[i] == !curves[i], "QelCurve");
      if (!curves[i]) continue;
      // The edge curve has to hold both, since the chain converts parameters between the curve and
      // its p-curve through it.
      Require(edgeCurves[i]->ContainsCurve(pCurves[i]) && edgeCurves[i]->ContainsCurve(curves[i]),
              "QelEdgeCurve");
      parts.curves[i] = curves[i];
    }
    // Recorded only along with edge curves; otherwise the p-curves serve just as the chain's
    // curves and these lists stay empty.
    parts.pCurves.assign(pCurves, pCurves + count);
    parts.edgeCurves.assign(edgeCurves, edgeCurves + count);
  }
  return Chain::Create(parts).Detach();
}

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(QelCurve* curve) {
  return QelInternalCreateCompositeCurve(curve, QelCrvLimits());
}

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(QelCurve* curve, const QelCrvLimits& limits) {
  Require(curve, "QelCurve");
  const int forward = 1;
  // One local value serves as orientation and side; its address may be passed because the callee
  // copies the arrays.
  return QelInternalCreateCompositeCurve(1, &curve, &limits, &forward, &forward);
}

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(const QelFrFCompositeCurve* chain) {
  Require(chain, "QelFrFCompositeCurve");
  return Chain::CreateCopy(*chain).Detach();
}

QelChainRef QelMakeForwardChain(const std::vector<QelCurve*>& curves,
                                QelSoftwareConfiguration* configuration) {
  Require(!curves.empty(), "QelCurve");
  const std::vector<QelCrvLimits> ownLimits(curves.size());
  const std::vector<int> forward(curves.size(), 1);
  // The same list of ones gives both the orientations and the sides, and the two empty lists mean
  // no supports.
  QelChainRef chain = Chain::Create({curves, ownLimits, forward, forward, {}, {}});
  chain->SetSoftwareConfiguration(configuration);
  return chain;
}

}  // namespace galvorn
