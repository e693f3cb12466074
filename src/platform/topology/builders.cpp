/*
 * Builds bodies that hold one wire or one four-sided face. Both ways go through
 * CreateChainedEdges, which walks the curves in order, makes the vertices as it goes and has
 * CreateBoundedEdge turn each curve into an edge between two of them. The face builder first draws
 * four p-lines round a parameter box, then adds a loop, a face and a shell on top of the chained
 * edges. The body is released to the caller only once all its cells exist.
 */
#include "galvorn/platform/topology/builders.h"

#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/topology/body.h"
#include "platform/topology/bounded_edge.h"
#include "platform/topology/checks.h"

namespace galvorn {

using namespace topology_checks;
using topology_building::CreateBoundedEdge;

QelEdge* topology_building::CreateBoundedEdge(QelBody& body, const QelCurve* curve,
                                              const QelCrvLimits& limits, QelVertex* start,
                                              QelVertex* end) {
  const QelGeoFactory& factory = *body.GetFactory();
  QelHold<QelEdgeCurve> edgeCurve(QelCast<QelEdgeCurve>(curve));
  // An edge curve given by the caller keeps its own limits: here `limits` only places the two end
  // points on it. Any other curve is wrapped, and the limits are set on the wrapper, not on the
  // curve.
  if (!edgeCurve) {
    edgeCurve = QelHoldAsOperand<QelEdgeCurve>(factory.CreateSimCurve(curve));
    edgeCurve->SetLimits(limits);
  }
  const auto pointAt = [&](const QelCrvParam& param) {
    return QelHoldAsOperand(
        factory.CreatePointOnEdgeCurve(edgeCurve.Get(), param, edgeCurve.Get()));
  };
  // The edge and both points must use the same edge curve, since the edge refuses a point that
  // lies on another one.
  QelEdge* edge = body.CreateEdge(edgeCurve.Get());
  edge->AddBoundingVertex(start, QelSideStart, pointAt(limits.GetLow()).Get());
  edge->AddBoundingVertex(end, QelSideEnd, pointAt(limits.GetHigh()).Get());
  return edge;
}

namespace {

/// One edge per curve; each shares a vertex with the next.
std::vector<QelEdge*> CreateChainedEdges(QelBody& body, const std::vector<QelCurve*>& curves,
                                         const std::vector<QelCrvLimits>& limits,
                                         const std::vector<short>& orientations, bool closed) {
  std::vector<QelEdge*> edges;
  QelVertex* const first = body.CreateVertex();
  QelVertex* before = first;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const QelCurve* curve = RequireOperand(curves[i], "curve");
    const bool forward = RequireSign(orientations[i]) > 0;
    // An open chain of n curves gets n + 1 vertices, a closed one n, because the last curve
    // returns to the first vertex. A closed chain of one curve has that vertex at both ends.
    QelVertex* after = closed && i + 1 == curves.size() ? first : body.CreateVertex();
    // The low limit is the start of the edge whichever way the chain runs, so a curve run backward
    // gets its vertices swapped. With orientations 1, -1 the chain v0, v1, v2 gives edges v0 to v1
    // and v2 to v1.
    edges.push_back(CreateBoundedEdge(body, curve,
                                      limits[i].IsEmpty() ? curve->GetLimits() : limits[i],
                                      forward ? before : after, forward ? after : before));
    before = after;
  }
  return edges;
}

}  // namespace

QelBody* QelCreateWireBody(const QelGeoFactory* factory, const std::vector<QelCurve*>& curves,
                           const std::vector<QelCrvLimits>& limits,
                           const std::vector<short>& orientations, bool closed) {
  // The chain reads limits and orientations by the index of the curve, so the three lengths must
  // agree before anything is built.
  Require(limits.size() == curves.size() && orientations.size() == curves.size(),
          "number of curves");
  QelTemporary<QelBody> body(QelCreateBody(factory));
  body->CreateWire(CreateChainedEdges(*body, curves, limits, orientations, closed), orientations);
  return body.Release();
}

QelBody* QelCreateFaceBody(const QelGeoFactory* factory, const QelSurface* surface,
                           const QelSurLimits& limits) {
  RequireOperand(surface, "surface");
  const QelSurLimits box = limits.IsEmpty() ? surface->GetLimits() : limits;
  // The comparison is strict: a box without width in u or v would give sides of no length.
  Require(box.GetULow() < box.GetUHigh() && box.GetVLow() < box.GetVHigh(), "limits");
  QelTemporary<QelBody> body(QelCreateBody(factory));

  // Every p-line runs along +u or +v, so that its parameter is the surface's.
  const QelSurParam corner00(0, 0, box), corner10(1, 0, box);
  const QelSurParam corner01(0, 1, box), corner11(1, 1, box);
  const auto side = [&](const QelSurParam& from, const QelSurParam& to) {
    return QelHoldAsOperand(factory->CreatePLine(from, to, surface));
  };
  // The loop goes round 00, 10, 11, 01 and back to 00. The last two p-lines are drawn 01 to 11 and
  // 00 to 01, against that path, hence their orientation of -1.
  const QelHold<QelPLine> sides[] = {side(corner00, corner10), side(corner10, corner11),
                                     side(corner01, corner11), side(corner00, corner01)};
  const std::vector<short> orientations = {1, 1, -1, -1};
  // These are bare pointers; `sides` keeps the p-lines held while the edges are made.
  std::vector<QelCurve*> curves;
  for (const QelHold<QelPLine>& line : sides) curves.push_back(line.Get());

  const std::vector<QelEdge*> edges = CreateChainedEdges(
      *body, curves, std::vector<QelCrvLimits>(curves.size()), orientations, /*closed=*/true);
  QelLoop* loop = body->CreateLoop(edges, orientations, /*outer=*/true);
  body->CreateShell({body->CreateFace(surface, {loop})}, {1});
  return body.Release();
}

}  // namespace galvorn
