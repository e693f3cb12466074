// Chains from edges and wires, and wires from chains.

#include <algorithm>

#include "curve/composite/chain/chain.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/to_wire.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;
using InputError = QelFrFOpeInputError;

constexpr int kWireDimension = 1;
constexpr int kSpaceDimension = 3;

/// Appends the first leaf of the edge's curve, between its vertices; false when one is missing.
bool AppendEdge(const QelEdge* edge, short orientation, ChainParts& parts) {
  // A null edge or one without a curve throws, whereas a missing leaf or vertex gives false. In
  // both cases nothing has been appended yet, so the arrays keep equal lengths.
  short senseOnEdge = 0;
  const QelEdgeCurve* edgeCurve = edge ? edge->GetCurve(&senseOnEdge) : nullptr;
  if (!edgeCurve) throw InputError(InputError::NULLPointer);
  int senseOfLeaf = 0;
  QelCurve* leaf = QelEdgeCurveIterator(edgeCurve).Next(&senseOfLeaf);
  const QelPointOnEdgeCurve* start = edge->GetEndPoint(QelSideStart);
  const QelPointOnEdgeCurve* end = edge->GetEndPoint(QelSideEnd);
  if (!leaf || !start || !end) return false;

  parts.curves.push_back(leaf);
  // The vertices bound the curve, so the limits are their parameters on this very leaf.
  parts.limits.emplace_back(start->GetParamOn(leaf), end->GetParamOn(leaf));
  // The three senses multiply: an edge used backwards (-1), whose curve runs with it (+1) over a
  // reversed leaf (-1), gives +1.
  parts.orientations.push_back(ChainSense(orientation * senseOnEdge * senseOfLeaf));
  return true;
}

/// The normal of the surface under a `Side` of entry i, which is a p-curve; null when there is
/// none.
QelMathVector NormalAt(const ChainParts& parts, int i, int side) {
  // The entry must be a p-curve, as the result of the cast is used unchecked. ChooseSides passes
  // only such entries.
  const QelPCurve* pCurve = QelCast<QelPCurve>(parts.curves[i]);
  // The start of a forward entry and the end of a reversed one are both at the low limit; the
  // other two cases are at the high one.
  const bool low = (side == Chain::kStart) == (parts.orientations[i] > 0);
  const QelCrvParam param = low ? parts.limits[i].GetLow() : parts.limits[i].GetHigh();
  QelMathVector normal;
  if (const QelSurface* surface = pCurve->GetSupport()) {
    surface->EvalNormal(pCurve->EvalSurParam(param), normal);
  }
  return normal;
}

/// Each p-curve takes the side that agrees with the last one before it.
void ChooseSides(ChainParts& parts) {
  parts.sides.assign(parts.Size(), 1);
  // Index of the last p-curve met, or -1 before the first.
  int previous = -1;
  for (int i = 0; i < parts.Size(); ++i) {
    // Other curves keep side 1 and are stepped over, so the p-curves before and after them are
    // still compared.
    if (!QelCast<QelPCurve>(parts.curves[i])) continue;
    if (previous >= 0) {
      const double agreement =
          NormalAt(parts, previous, Chain::kEnd).Dot(NormalAt(parts, i, Chain::kStart));
      // The side is relative to the previous one: after a side of -1, opposed normals give +1. A
      // null normal makes the product 0, which keeps the previous side.
      parts.sides[i] = agreement < 0 ? -parts.sides[previous] : parts.sides[previous];
    }
    previous = i;
  }
}

const QelDomain& SoleWire(const QelBody* body) {
  if (!body) throw InputError(InputError::NULLPointer, "CreateListOfEdges", "QelBody");
  if (body->GetNbDomains() != 1) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "NbDomain",
                         QelDescribeValue("the body has %d domains, not 1", body->GetNbDomains()));
  }
  // Domains are numbered from 1.
  const QelDomain& domain = *body->GetDomain(1);
  if (domain.GetLowDimension() != kWireDimension || domain.GetHighDimension() != kSpaceDimension) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "NotAWire",
                         QelDescribeValue("the domain spans dimensions %d to %d, not %d to %d",
                                          domain.GetLowDimension(), domain.GetHighDimension(),
                                          kWireDimension, kSpaceDimension));
  }
  return domain;
}

void RequireRange(int first, int last, int count) {
  // With 5 edges, 1 to 4 passes and 2 to 5 does not. A count of 0 admits no range at all.
  if (first < 0 || first > last || last >= count) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "Range",
        QelDescribeValue("edges %d to %d are not a range within 0 to %d", first, last, count - 1));
  }
}

// Holds a reference to the chain, so the chain outlives its other users until the conversion is
// released. The factory is only pointed to and must stay alive until Run has finished. The object
// starts with one reference, owned by its creator, and deletes itself when the last is given back.
class ChainToWire final : public QelFrFConvertCCVToWire {
 public:
  ChainToWire(QelGeoFactory* factory, const QelFrFCompositeCurve* chain, int first, int last)
      : _Factory(factory),
        _Chain(QelRef<const QelFrFCompositeCurve>::Share(chain)),
        _First(first),
        _Last(last) {}

  int Run() override {
    const int count = _Chain->GetNumberOfCurves();
    // Here -1 for the last index alone means up to the final curve; the first index has no such
    // default.
    const int last = _Last == -1 ? count - 1 : _Last;
    RequireRange(_First, last, count);
    std::vector<QelCurve*> curves;
    std::vector<QelCrvLimits> limits;
    std::vector<short> orientations;
    for (int i = _First; i <= last; ++i) {
      curves.push_back(_Chain->GetCurve(i));
      limits.push_back(_Chain->GetCurveLimits(i));
      orientations.push_back(static_cast<short>(ChainSense(_Chain->GetOrientation(i))));
    }
    // Part of a closed chain is open: three curves out of four leave a gap between the last and
    // the first.
    const bool closed = _Chain->IsClosed() && last - _First + 1 == count;
    _Result = QelCreateWireBody(_Factory, curves, limits, orientations, closed);
    return 0;
  }

  QelBody* GetResult() const override { return _Result; }

  int AddRef() override { return ++_ReferenceCount; }
  int Release() override {
    const int left = --_ReferenceCount;
    if (left == 0) delete this;
    return left;
  }

 private:
  QelGeoFactory* _Factory;
  QelRef<const QelFrFCompositeCurve> _Chain;
  int _First;
  int _Last;
  QelBody* _Result = nullptr;
  int _ReferenceCount = 1;
};

}  // namespace

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(const QelEdge* const* edges,
                                                      const short* orientations, int count) {
  if (!edges || !orientations) {
    throw InputError(InputError::NULLPointer, "CreateFrFCompositeCurve",
                     edges ? "QelOrientation" : "QelEdgeCurve");
  }
  ChainParts parts;
  for (int i = 0; i < count; ++i) {
    // Gives null, not an exception, when an edge has no leaf or lacks a vertex; callers have to
    // test for it.
    if (!AppendEdge(edges[i], orientations[i], parts)) return nullptr;
  }
  // Compares neighbours at their joints, so it needs the limits and orientations of all entries
  // first.
  ChooseSides(parts);
  return Chain::Create(parts).Detach();
}

void CreateListOfEdges(const QelBody* body, QelEdge**& edges, short*& orientations, int& count,
                       int first, int last) {
  const QelDomain& wire = SoleWire(body);
  // Both must be -1 to mean the whole wire. A single -1 is taken as an index and refused by the
  // range check.
  if (first == -1 && last == -1) {
    first = 0;
    last = wire.GetNbCells() - 1;
  }
  // Checked before the arrays are allocated, so a refused range leaves edges, orientations and
  // count as they were. A wire without cells is refused here too.
  RequireRange(first, last, wire.GetNbCells());
  count = last - first + 1;
  // The caller owns both arrays and frees them with delete[].
  edges = new QelEdge*[count];
  orientations = new short[count];
  for (int i = 0; i < count; ++i) {
    // Cells are numbered from 1 and the range from 0, so with first = 2 the first edge is cell 3.
    edges[i] = QelCast<QelEdge>(wire.GetCell(first + i + 1, &orientations[i]));
  }
}

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(const QelBody* body, QelEdge**& edges,
                                                      int first, int last) {
  if (!body) throw InputError(InputError::NULLPointer);
  QelEdge** list = nullptr;
  short* orientations = nullptr;
  int count = 0;
  CreateListOfEdges(body, list, orientations, count, first, last);
  // Owned at once, because the calls below may throw.
  std::unique_ptr<QelEdge*[]> ownedList(list);
  const std::unique_ptr<short[]> ownedOrientations(orientations);

  QelChainRef chain =
      QelChainRef::Adopt(QelInternalCreateCompositeCurve(list, orientations, count));
  if (!chain) throw InputError(InputError::NULLPointer);
  const QelDomain& wire = *body->GetDomain(1);
  const Chain::UnderConstruction quiet(*chain);
  // A closed wire gives a closed chain only if all its cells were taken.
  chain->SetClosed(wire.IsClosed() && count == wire.GetNbCells());
  // Given out only after everything has succeeded; on an exception the caller's pointer is
  // unchanged and there is nothing to free.
  edges = ownedList.release();
  return chain.Detach();
}

QelFrFCompositeCurve* QelInternalCreateCompositeCurve(const QelBody* body, int first, int last) {
  QelEdge** edges = nullptr;
  QelFrFCompositeCurve* chain = QelInternalCreateCompositeCurve(body, edges, first, last);
  // Frees the list only; the edges belong to the body.
  delete[] edges;
  return chain;
}

QelFrFCompositeCurve* QelInternalCreateConnexCompositeCurve(const QelBody* body, double tolerance,
                                                            int first, int last) {
  QelChainRef chain = QelChainRef::Adopt(QelInternalCreateCompositeCurve(body, first, last));
  const Chain::UnderConstruction quiet(*chain);
  // The orientations from the wire are kept if the gaps are already small enough. New ones are
  // tried only when they are not, and an exception follows if that fails too; the chain is then
  // released by its holder.
  if (chain->GetMaxGap() > tolerance && !chain->ComputeOrientations(tolerance)) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Wire",
                         QelDescribeValue("its largest gap %g is above the tolerance %g, and no "
                                          "orientation of its edges closes it",
                                          chain->GetMaxGap(), tolerance));
  }
  return chain.Detach();
}

QelFrFConvertCCVToWire* QelPGMCreateFrFConvertCCVToWire(QelGeoFactory* factory,
                                                        const QelTopData* /*data*/,
                                                        const QelFrFCompositeCurve* chain,
                                                        int first, int last, QelBody* /*body*/) {
  // Only the pointers are checked here. A bad range shows up when Run is called.
  if (!factory || !chain) {
    throw InputError(InputError::NULLPointer, "QelFrFConvertCCVToWire",
                     factory ? "QelFrFCompositeCurve" : "QelGeoFactory");
  }
  return new ChainToWire(factory, chain, first, last);
}

}  // namespace galvorn
